"""Candle patterns over three to six candles, the bowls over closes, the candle
features and the two labels: every rule against a plain-Python reference
written from its text, on candle runs built around each pattern and nudged on
an integer grid (so that equal prices and exact thresholds turn up often), the
worked examples as tables, and the classes' own rules."""

import math
import random
from fractions import Fraction

import pytest

import quorix as q
from contract import assert_rows, candles, prices
from test_volatility_estimators import log_ratio


def c6(o, h, lo, c):
    return (float(o), float(h), float(lo), float(c), 0.0, 0)


def columns(cs):
    return [[c[k] for c in cs] for k in range(4)]


def negated(c):
    """The mirror candle: every price negated, high and low swapping places."""
    o, h, lo, cl = c[:4]
    return c6(-o, -lo, -h, -cl)


# ---------------------------------------------------------------- references
# Candles as (open, high, low, close). Each rule as its text gives it: the
# tests in order, a threshold one product, comparisons exactly as strict.


def rng(c):
    return c[1] - c[2]


def top(c):
    return max(c[0], c[3])


def bottom(c):
    return min(c[0], c[3])


def ref_hikkake(c1, c2, c3):
    if not (c1[1] > c2[1] and c2[2] > c1[2]):
        return 0.0
    if c3[1] < c2[1] and c3[2] < c2[2]:
        return 1.0
    if c3[1] > c2[1] and c3[2] > c2[2]:
        return -1.0
    return 0.0


def ref_gap_side_by_side_white(c1, c2, c3):
    if not (rng(c2) > 0 and c2[3] > c2[0] and c3[3] > c3[0] and abs(c3[0] - c2[0]) <= 0.1 * rng(c2)):
        return 0.0
    b2, b3 = c2[3] - c2[0], c3[3] - c3[0]
    if not (b2 <= 2 * b3 and b3 <= 2 * b2):
        return 0.0
    if bottom(c2) > top(c1):
        return 1.0
    if bottom(c1) > top(c2):
        return -1.0
    return 0.0


def ref_three_line_strike(c1, c2, c3, c4):
    (o1, k1), (o2, k2), (o3, k3), (o4, k4) = ((c[0], c[3]) for c in (c1, c2, c3, c4))
    if (k1 > o1 and k2 > o2 and k3 > o3 and k2 > k1 and k3 > k2 and o1 <= o2 <= k1 and o2 <= o3 <= k2
            and o4 > k4 and o4 > k3 and k4 < o1):
        return 1.0
    if (o1 > k1 and o2 > k2 and o3 > k3 and k1 > k2 and k2 > k3 and k1 <= o2 <= o1 and k2 <= o3 <= o2
            and k4 > o4 and o4 < k3 and k4 > o1):
        return -1.0
    return 0.0


def ref_breakaway(c1, c2, c3, c4, c5):
    if (c1[0] > c1[3] and c2[0] > c2[3] and c4[0] > c4[3] and c2[0] < c1[3] and c2[1] > c3[1] > c4[1]
            and c2[2] > c3[2] > c4[2] and c5[3] > c5[0] and c2[0] < c5[3] < c1[3]):
        return 1.0
    if (c1[3] > c1[0] and c2[3] > c2[0] and c4[3] > c4[0] and c2[0] > c1[3] and c2[1] < c3[1] < c4[1]
            and c2[2] < c3[2] < c4[2] and c5[0] > c5[3] and c1[3] < c5[3] < c2[0]):
        return -1.0
    return 0.0


def ref_rising_three_methods(c1, c2, c3, c4, c5):
    r1, b1 = rng(c1), c1[3] - c1[0]
    if not (r1 > 0 and b1 >= 0.5 * r1):
        return 0.0
    for k in (c2, c3, c4):
        if not (top(k) > c1[2] and bottom(k) < c1[1] and k[0] - k[3] > 0 and k[0] - k[3] <= 0.5 * b1):
            return 0.0
    if not (c3[3] < c2[3] and c4[3] < c3[3]):
        return 0.0
    ok = c5[3] - c5[0] > 0 and c5[3] > c1[3] and c5[0] > c4[3] and c5[3] - c5[0] >= 0.5 * rng(c5)
    return 1.0 if ok else 0.0


def ref_falling_three_methods(c1, c2, c3, c4, c5):
    r1, b1 = rng(c1), c1[0] - c1[3]
    if not (r1 > 0 and b1 >= 0.5 * r1):
        return 0.0
    for k in (c2, c3, c4):
        if not (top(k) > c1[2] and bottom(k) < c1[1] and k[3] - k[0] > 0 and k[3] - k[0] <= 0.5 * b1):
            return 0.0
    if not (c2[3] < c3[3] and c3[3] < c4[3]):
        return 0.0
    ok = c5[0] - c5[3] > 0 and c5[3] < c1[3] and c5[0] < c4[3] and c5[0] - c5[3] >= 0.5 * rng(c5)
    return -1.0 if ok else 0.0


def ref_mat_hold(c1, c2, c3, c4, c5):
    r1, b1 = rng(c1), c1[3] - c1[0]
    if not (r1 > 0 and b1 >= 0.5 * r1):
        return 0.0
    if not all(abs(k[3] - k[0]) <= 0.5 * b1 for k in (c2, c3, c4)):
        return 0.0
    if not c1[3] < bottom(c2):
        return 0.0
    if not min(c2[2], c3[2], c4[2]) > c1[3] - 0.5 * b1:
        return 0.0
    ok = c5[3] > max(c1[1], c2[1], c3[1], c4[1]) and c5[3] > c5[0]
    return 1.0 if ok else 0.0


def ref_upside_gap(c1, c2, c3):
    (o1, c1_), (o2, c2_), (o3, c3_) = (c1[0], c1[3]), (c2[0], c2[3]), (c3[0], c3[3])
    ok = o1 < c1_ and o2 < c2_ and c1_ < o2 and c3_ < o3 and o2 < o3 < c2_ and o1 < c3_ < c1_
    return 1.0 if ok else 0.0


def ref_downside_gap(c1, c2, c3):
    (o1, c1_), (o2, c2_), (o3, c3_) = (c1[0], c1[3]), (c2[0], c2[3]), (c3[0], c3[3])
    ok = c1_ < o1 and c2_ < o2 and o2 < c1_ and o3 < c3_ and c2_ < o3 < o2 and c1_ < c3_ < o1
    return -1.0 if ok else 0.0


def ref_tasuki(c1, c2, c3):
    (o1, k1), (o2, k2), (o3, k3) = (c1[0], c1[3]), (c2[0], c2[3]), (c3[0], c3[3])
    if k1 > o1:
        ok = o2 < k2 and k1 < o2 and k3 < o3 and o2 < o3 < k2 and k1 < k3 < o2
        return 1.0 if ok else 0.0
    ok = k1 < o1 and k2 < o2 and o2 < k1 and o3 < k3 and k2 < o3 < o2 and o2 < k3 < k1
    return -1.0 if ok else 0.0


def ref_ladder_bottom(c1, c2, c3, c4, c5):
    ok = (c1[0] > c1[3] and c2[0] > c2[3] and c3[0] > c3[3] and c1[0] > c2[0] > c3[0] and c1[3] > c2[3] > c3[3]
          and c4[0] > c4[3] and c4[1] > c4[0] and c5[3] > c5[0] and c5[0] > c4[0] and c5[3] > c4[1])
    return 1.0 if ok else 0.0


def ref_stalled(c1, c2, c3):
    r1, r2, r3 = rng(c1), rng(c2), rng(c3)
    if not (r1 > 0 and r2 > 0 and r3 > 0):
        return 0.0
    ok = (c1[0] < c1[3] and c2[0] < c2[3] and c3[0] < c3[3] and c1[3] < c2[3] < c3[3]
          and c1[3] - c1[0] >= 0.5 * r1 and c2[3] - c2[0] >= 0.5 * r2 and c3[3] - c3[0] <= 0.3 * r3
          and c3[0] >= c2[3] - 0.1 * r2)
    return -1.0 if ok else 0.0


def ref_unique_three_river(c1, c2, c3):
    ok = (c1[0] > c1[3] and c1[0] - c1[3] >= 0.5 * rng(c1) and c2[0] > c2[3] and c2[0] <= c1[0]
          and c2[3] >= c1[3] and c2[2] < c1[2] and c3[3] > c3[0] and c3[3] - c3[0] <= 0.3 * rng(c3)
          and c3[1] <= c2[3])
    return 1.0 if ok else 0.0


def ref_concealing(c1, c2, c3, c4):
    for c in (c1, c2):
        r = rng(c)
        if not (r > 0 and c[0] > c[3] and c[1] - c[0] <= 0.05 * r and c[3] - c[2] <= 0.05 * r):
            return 0.0
    ok = (c3[3] < c3[0] and c3[0] < c2[3] and c3[1] > c2[3] and c4[3] < c4[0] and c4[0] > c3[1]
          and c4[3] < c3[2])
    return 1.0 if ok else 0.0


def ref_tower(c1, c2, c3):
    def share(c):
        return abs(c[3] - c[0]) / rng(c)
    long1 = rng(c1) > 0 and share(c1) >= 0.5
    small2 = rng(c2) <= 0 or share(c2) <= 0.3
    long3 = rng(c3) > 0 and share(c3) >= 0.5
    if not (long1 and small2 and long3):
        return 0.0
    if c1[0] < c1[3]:
        return -1.0 if c3[3] < c3[0] else 0.0
    return 1.0 if c3[0] < c3[3] else 0.0


def windowed(ref, n):
    """A rule over the last n candles as a function of the whole run: None
    while fewer than n candles were seen."""
    def run(seq):
        return [None if i + 1 < n else ref(*seq[i + 1 - n:i + 1]) for i in range(len(seq))]
    return run


def ref_line(long):
    def run(seq):
        out = []
        for i, c in enumerate(seq):
            if i < 5:
                out.append(None)
                continue
            total = 0.0
            for p in seq[i - 5:i]:
                total += rng(p)
            mean = total / 5
            r = rng(c)
            beyond = r > mean if long else r < mean
            out.append((1.0 if c[3] > c[0] else -1.0) if beyond and abs(c[3] - c[0]) >= r * 0.5 else 0.0)
        return out
    return run


# ---------------------------------------------------------------- runs around each pattern
# Each pattern's own candles (open, high, low, close), oldest first, on an
# integer grid; the mirror forms come from negating them.

EX_HIKKAKE_UP = [(100, 110, 90, 105), (101, 106, 95, 100), (99, 104, 93, 94)]
EX_HIKKAKE_DOWN = [(100, 110, 90, 105), (101, 106, 95, 100), (101, 108, 96, 107)]
EX_GAP_WHITE_UP = [(1000, 1060, 990, 1050), (1070, 1110, 1060, 1100), (1073, 1105, 1070, 1095)]
EX_GAP_WHITE_DOWN = [(1100, 1110, 1040, 1050), (1000, 1040, 990, 1030), (1002, 1035, 1000, 1025)]
EX_STRIKE = [(100, 111, 99, 110), (105, 121, 104, 120), (115, 131, 114, 130), (135, 136, 94, 95)]
EX_BREAKAWAY = [(200, 202, 178, 180), (170, 172, 155, 160), (160, 170, 150, 155), (160, 165, 140, 145),
                (148, 176, 147, 175)]
EX_RISING = [(100, 121, 99, 120), (115, 117, 110, 112), (113, 114, 108, 110), (111, 112, 105, 107),
             (108, 130, 107, 128)]
EX_MAT_HOLD = [(100, 121, 99, 120), (125, 127, 122, 123), (122, 124, 115, 119), (119, 121, 113, 117),
               (118, 130, 117, 129)]
EX_UPSIDE_GAP = [(100, 125, 95, 120), (130, 155, 128, 150), (145, 148, 105, 110)]
EX_TASUKI_UP = [(100, 125, 95, 120), (130, 155, 128, 150), (145, 147, 123, 125)]
EX_LADDER = [(100, 101, 89, 90), (95, 96, 84, 85), (90, 91, 79, 80), (82, 86, 75, 77), (84, 95, 83, 94)]
EX_STALLED = [(100, 121, 99, 120), (115, 141, 114, 140), (139, 150, 138, 142)]
EX_RIVER = [(120, 121, 99, 100), (115, 116, 95, 105), (100, 104, 94, 102)]
EX_SWALLOW = [(120, 120, 100, 100), (99, 100, 79, 80), (75, 85, 70, 72), (90, 91, 60, 65)]
EX_TOWER_TOP = [(100, 121, 99, 120), (120, 120, 120, 120), (120, 122, 98, 100)]
EX_LONG_LINE = [(100, 110, 100, 105)] * 5 + [(100, 120, 100, 115)]
EX_SHORT_LINE = [(100, 120, 100, 105)] * 5 + [(100, 106, 100, 105)]


def mirror(ex):
    return [(-o, -lo, -h, -c) for (o, h, lo, c) in ex]


def nudge(c, rnd, spread):
    """The candle with each price moved by a few grid steps now and then, made
    valid again by widening its range."""
    o, h, lo, cl = (v + rnd.randint(-spread, spread) if rnd.random() < 0.3 else v for v in c)
    return c6(o, max(h, o, cl), min(lo, o, cl), cl)


def runs_around(examples, count=2500, seed=1, spread=2):
    """Copies of the examples, nudged, one after another (patterns across the
    joins are judged too)."""
    rnd = random.Random(seed)
    seq = []
    for _ in range(count):
        ex = rnd.choice(examples)
        seq.extend(nudge(c, rnd, spread) for c in ex)
    return seq


# (class, reference over a run, examples, codes the run must meet)
PATTERNS = [
    (q.Hikkake, windowed(ref_hikkake, 3), [EX_HIKKAKE_UP, EX_HIKKAKE_DOWN], {1.0, -1.0, 0.0}),
    (q.GapSideBySideWhite, windowed(ref_gap_side_by_side_white, 3), [EX_GAP_WHITE_UP, EX_GAP_WHITE_DOWN],
     {1.0, -1.0, 0.0}),
    (q.ThreeLineStrike, windowed(ref_three_line_strike, 4), [EX_STRIKE, mirror(EX_STRIKE)], {1.0, -1.0, 0.0}),
    (q.Breakaway, windowed(ref_breakaway, 5), [EX_BREAKAWAY, mirror(EX_BREAKAWAY)], {1.0, -1.0, 0.0}),
    (q.RisingThreeMethods, windowed(ref_rising_three_methods, 5), [EX_RISING, mirror(EX_RISING)], {1.0, 0.0}),
    (q.FallingThreeMethods, windowed(ref_falling_three_methods, 5), [EX_RISING, mirror(EX_RISING)], {-1.0, 0.0}),
    (q.MatHold, windowed(ref_mat_hold, 5), [EX_MAT_HOLD], {1.0, 0.0}),
    (q.UpsideGapThreeMethods, windowed(ref_upside_gap, 3), [EX_UPSIDE_GAP, EX_TASUKI_UP], {1.0, 0.0}),
    (q.DownsideGapThreeMethods, windowed(ref_downside_gap, 3), [mirror(EX_UPSIDE_GAP), mirror(EX_TASUKI_UP)],
     {-1.0, 0.0}),
    (q.TasukiGap, windowed(ref_tasuki, 3), [EX_TASUKI_UP, mirror(EX_TASUKI_UP), EX_UPSIDE_GAP],
     {1.0, -1.0, 0.0}),
    (q.LadderBottom, windowed(ref_ladder_bottom, 5), [EX_LADDER], {1.0, 0.0}),
    (q.StalledPattern, windowed(ref_stalled, 3), [EX_STALLED], {-1.0, 0.0}),
    (q.UniqueThreeRiver, windowed(ref_unique_three_river, 3), [EX_RIVER], {1.0, 0.0}),
    (q.ConcealingBabySwallow, windowed(ref_concealing, 4), [EX_SWALLOW], {1.0, 0.0}),
    (q.TowerTopBottom, windowed(ref_tower, 3), [EX_TOWER_TOP, mirror(EX_TOWER_TOP)], {1.0, -1.0, 0.0}),
    (q.LongLine, ref_line(True), [EX_LONG_LINE, mirror(EX_LONG_LINE)], {1.0, -1.0, 0.0}),
    (q.ShortLine, ref_line(False), [EX_SHORT_LINE, mirror(EX_SHORT_LINE), [(5, 5, 5, 5)]], {1.0, -1.0, 0.0}),
]


@pytest.mark.parametrize("cls,ref,examples,codes", PATTERNS, ids=lambda v: getattr(v, "__name__", None))
def test_rules_against_reference(cls, ref, examples, codes):
    for spread, seed in ((1, 1), (3, 2), (12, 3)):
        seq = runs_around(examples, seed=seed, spread=spread)
        want = ref(seq)
        if spread == 1:
            assert {w for w in want if w is not None} == codes  # the runs meet every outcome
        assert_rows(cls().batch(*columns(seq)), want)
        obj = cls()
        assert_rows([obj.update(c) for c in seq[:2000]], want[:2000])


@pytest.mark.parametrize("cls,ref,examples,codes", PATTERNS, ids=lambda v: getattr(v, "__name__", None))
def test_rules_on_a_random_walk(cls, ref, examples, codes):
    seq = [c6(*c[:4]) for c in candles(5000, seed=21)]
    assert_rows(cls().batch(*columns(seq)), ref(seq))


# ---------------------------------------------------------------- worked examples
# (class, candles (open, high, low, close) oldest first, code of the last)

STRIKE = [(10, 11.1, 9.9, 11), (10.5, 12.1, 10.4, 12), (11.5, 13.1, 11.4, 13)]
BREAK = [(20, 20.2, 17.8, 18), (17, 17.2, 15.5, 16), (16, 17, 15, 15.5), (16, 16.5, 14, 14.5)]
RISE = [(100, 121, 99, 120), (115, 117, 110, 112), (113, 114, 108, 110), (111, 112, 105, 107)]
MAT = [(100, 120, 100, 120), (125, 127, 122, 123), (122, 124, 115, 119), (119, 121, 113, 117)]
RIVER = [(120, 121, 99, 100), (115, 116, 95, 105)]
SWALLOW = [(120, 120, 100, 100), (99, 100, 79, 80)]

EXAMPLES = [
    (q.Hikkake, [(100, 110, 90, 105), (101, 106, 95, 100), (99, 104, 93, 94)], 1.0),
    (q.Hikkake, [(100, 110, 90, 105), (101, 106, 95, 100), (101, 108, 96, 107)], -1.0),
    (q.Hikkake, [(100, 110, 90, 105), (101, 106, 95, 100), (100, 107, 94, 100)], 0.0),
    (q.Hikkake, [(100, 110, 90, 105), (101, 110, 95, 100), (99, 104, 93, 94)], 0.0),  # same high: not inside
    (q.Hikkake, [(100, 110, 90, 105), (101, 106, 90, 100), (99, 104, 89, 94)], 0.0),  # same low
    (q.Hikkake, [(100, 110, 90, 105), (101, 106, 95, 100), (99, 104, 95, 100)], 0.0),  # low equal to c2's
    (q.Hikkake, [(100, 110, 90, 105), (101, 106, 95, 100), (99, 107, 94, 100)], 0.0),  # beyond both ends
    (q.Hikkake, [(100, 110, 90, 105), (101, 106, 95, 100), (99, 104, 93, 94), (95, 100, 90, 95)], 0.0),
    (q.GapSideBySideWhite, [(100, 106, 99, 105), (107, 111, 106, 110), (107.3, 110.5, 107, 109.5)], 1.0),
    (q.GapSideBySideWhite, [(100, 106, 99, 105), (107, 111, 106, 110), (107.6, 110.5, 107, 109.5)], 0.0),
    (q.GapSideBySideWhite, [(110, 111, 104, 105), (100, 104, 99, 103), (100.2, 103.5, 100, 102.5)], -1.0),
    (q.GapSideBySideWhite, [(100, 106, 99, 105), (107, 117, 107, 110), (108, 111, 107, 109.5)], 1.0),  # open 0.1 x range away
    (q.GapSideBySideWhite, [(100, 106, 99, 105), (107, 111, 106, 111), (107, 111, 106, 109)], 1.0),  # bodies 4 and 2
    (q.GapSideBySideWhite, [(100, 106, 99, 105), (107, 111, 106, 111), (107, 111, 106, 108.9)], 0.0),
    (q.GapSideBySideWhite, [(100, 106, 99, 105), (105, 111, 104, 110), (105, 110.5, 105, 109.5)], 0.0),  # touching bodies
    (q.GapSideBySideWhite, [(100, 106, 99, 105), (110, 111, 106, 107), (107, 110.5, 107, 109.5)], 0.0),  # black c2
    (q.GapSideBySideWhite, [(100, 106, 99, 105), (107, 107, 107, 107), (107, 110, 107, 109)], 0.0),  # flat c2
    (q.GapSideBySideWhite, [(100, 108, 99, 105), (107, 111, 106, 110), (107.3, 110.5, 107, 109.5)], 1.0),  # shadow bridges
    (q.ThreeLineStrike, STRIKE + [(13.5, 13.6, 9.4, 9.5)], 1.0),
    (q.ThreeLineStrike, [(10, 11.1, 9.9, 11), (11, 12.1, 10.9, 12), (12, 13.1, 11.9, 13), (13.5, 13.6, 9.4, 9.5)],
     1.0),
    (q.ThreeLineStrike, STRIKE + [(13.5, 13.6, 9.9, 10)], 0.0),
    (q.Breakaway, BREAK + [(14.8, 17.6, 14.7, 17.5)], 1.0),
    (q.Breakaway, BREAK + [(14.8, 17.6, 14.7, 17)], 0.0),
    (q.Breakaway, BREAK[:2] + [(15, 17, 15, 16)] + BREAK[3:] + [(14.8, 17.6, 14.7, 17.5)], 1.0),  # bullish c3
    (q.Breakaway, BREAK[:3] + [(14.5, 16.5, 14, 16)] + [(14.8, 17.6, 14.7, 17.5)], 0.0),  # bullish c4
    (q.RisingThreeMethods, RISE + [(108, 130, 107, 128)], 1.0),
    (q.RisingThreeMethods, [(100, 120, 100, 110), (115, 117, 109, 110), (110, 111, 106, 108), (108, 109, 104, 106)]
     + [(107, 130, 107, 128)], 1.0),  # bodies of exactly half the range and half the first body
    (q.RisingThreeMethods, [(100, 121, 99, 120), (112, 117, 110, 112)] + RISE[2:] + [(108, 130, 107, 128)], 0.0),
    (q.RisingThreeMethods, RISE[:1] + [(125, 126, 121, 122)] + RISE[2:] + [(108, 130, 107, 128)], 0.0),  # above H1
    (q.RisingThreeMethods, RISE[:1] + [(125, 126, 120, 121)] + RISE[2:] + [(108, 130, 107, 128)], 0.0),  # bottom at H1
    (q.RisingThreeMethods, RISE[:1] + [(125, 126, 119, 120.5)] + RISE[2:] + [(108, 130, 107, 128)], 1.0),  # straddles
    (q.RisingThreeMethods, RISE[:2] + [(113, 114, 108, 112)] + RISE[3:] + [(108, 130, 107, 128)], 0.0),  # C3 = C2
    (q.RisingThreeMethods, RISE + [(107, 130, 107, 128)], 0.0),  # opens at C4
    (q.RisingThreeMethods, RISE + [(108, 130, 107, 120)], 0.0),  # closes at C1
    (q.RisingThreeMethods, [(100, 100, 100, 100)] + RISE[1:] + [(108, 130, 107, 128)], 0.0),
    (q.MatHold, MAT + [(118, 130, 117, 129)], 1.0),
    (q.MatHold, MAT[:1] + [(120, 127, 119, 123)] + MAT[2:] + [(118, 130, 117, 129)], 0.0),  # bottom at C1
    (q.MatHold, MAT[:2] + [(122, 124, 110, 119)] + MAT[3:] + [(118, 130, 117, 129)], 0.0),  # low at the floor
    (q.MatHold, MAT[:2] + [(122, 124, 110.5, 119)] + MAT[3:] + [(118, 130, 117, 129)], 1.0),
    (q.MatHold, MAT[:2] + [(122, 124, 115, 122), (117, 121, 113, 119)] + [(118, 130, 117, 129)], 1.0),
    (q.MatHold, MAT + [(118, 130, 117, 127)], 0.0),  # closes at the highest earlier high
    (q.UpsideGapThreeMethods, [(10, 12.5, 9.5, 12), (13, 15.5, 12.8, 15), (14.5, 14.8, 10.5, 11)], 1.0),
    (q.UpsideGapThreeMethods, [(10, 12.5, 9.5, 12), (12, 15.5, 11.8, 15), (14.5, 14.8, 10.5, 11)], 0.0),
    (q.UpsideGapThreeMethods, [(10, 12.5, 9.5, 12), (13, 15.5, 12.8, 15), (13, 14.8, 10.5, 11)], 0.0),
    (q.UpsideGapThreeMethods, [(10, 12.5, 9.5, 12), (13, 15.5, 12.8, 15), (14.5, 14.8, 10.5, 12)], 0.0),
    (q.TasukiGap, [(10, 12.5, 9.5, 12), (13, 15.5, 12.8, 15), (14.5, 14.7, 12.3, 12.5)], 1.0),
    (q.TasukiGap, [(10, 12.5, 9.5, 12), (13, 15.5, 12.8, 15), (14.5, 14.8, 10.5, 11)], 0.0),
    (q.TasukiGap, [(15, 15.5, 12.5, 13), (12, 12.2, 9.5, 10), (10.5, 12.7, 10.3, 12.5)], -1.0),
    (q.TasukiGap, [(15, 15.5, 12.5, 13), (12, 12.2, 9.5, 10), (10.5, 12.7, 10.3, 12)], 0.0),  # closes at O2
    (q.TasukiGap, [(12, 12.5, 9.5, 12), (13, 15.5, 12.8, 15), (14.5, 14.7, 12.3, 12.5)], 0.0),  # flat first body
    (q.LadderBottom, [(100, 101, 89, 90), (95, 96, 84, 85), (90, 91, 79, 80), (82, 86, 75, 77), (84, 95, 83, 94)],
     1.0),
    (q.LadderBottom, [(100, 101, 89, 90), (100, 101, 84, 85), (90, 91, 79, 80), (82, 86, 75, 77),
                      (84, 95, 83, 94)], 0.0),  # O1 = O2
    (q.LadderBottom, [(100, 101, 89, 90), (95, 96, 84, 85), (90, 91, 79, 85), (82, 86, 75, 77),
                      (84, 95, 83, 94)], 0.0),  # C2 = C3
    (q.LadderBottom, [(100, 101, 89, 90), (95, 96, 84, 85), (90, 91, 79, 80), (82, 82, 75, 77),
                      (84, 95, 83, 94)], 0.0),  # no upper shadow
    (q.LadderBottom, [(100, 101, 89, 90), (95, 96, 84, 85), (90, 91, 79, 80), (82, 86, 75, 77),
                      (82, 95, 81, 94)], 0.0),  # opens at O4
    (q.LadderBottom, [(100, 101, 89, 90), (95, 96, 84, 85), (90, 91, 79, 80), (82, 86, 75, 77),
                      (84, 86, 83, 86)], 0.0),  # closes at H4
    (q.StalledPattern, [(100, 121, 99, 120), (115, 141, 114, 140), (139, 150, 138, 142)], -1.0),
    (q.StalledPattern, [(100, 121, 99, 120), (115, 141, 114, 140), (140, 150, 140, 143)], -1.0),  # body 3 of range 10
    (q.StalledPattern, [(100, 121, 99, 120), (115, 141, 114, 140), (140, 150, 140, 143.5)], 0.0),
    (q.StalledPattern, [(100, 121, 99, 120), (110, 140, 110, 140), (136.9, 150, 136.9, 140.5)], 0.0),  # opens too low
    (q.StalledPattern, [(100, 121, 99, 120), (110, 140, 110, 130), (127, 137, 127, 130)], 0.0),  # equal closes
    (q.StalledPattern, [(100, 121, 99, 120), (110, 130, 110, 128), (126, 136, 126, 129)], -1.0),  # opens at C2 - 0.1 R2
    (q.StalledPattern, [(100, 121, 99, 120), (110, 130, 110, 128), (125.9, 136, 125.9, 128.9)], 0.0),
    (q.StalledPattern, [(100, 121, 99, 120), (115, 141, 114, 140), (150, 150, 150, 150)], 0.0),
    (q.UniqueThreeRiver, RIVER + [(100, 104, 94, 102)], 1.0),
    (q.UniqueThreeRiver, [(120, 121, 99, 100), (120, 121, 95, 100), (92, 100, 90, 95)], 1.0),  # same open and close
    (q.UniqueThreeRiver, [(120, 121, 99, 100), (115, 116, 99, 105), (100, 104, 94, 102)], 0.0),  # equal lows
    (q.UniqueThreeRiver, RIVER + [(100, 105, 94, 102)], 1.0),  # high at C2
    (q.UniqueThreeRiver, RIVER + [(100, 105.5, 94, 102)], 0.0),
    (q.UniqueThreeRiver, RIVER + [(100, 104, 94, 100)], 0.0),
    (q.ConcealingBabySwallow, SWALLOW + [(75, 85, 70, 72), (90, 91, 60, 65)], 1.0),
    (q.ConcealingBabySwallow, [(119, 120, 100, 101)] + SWALLOW[1:] + [(75, 85, 70, 72), (90, 91, 60, 65)], 1.0),
    (q.ConcealingBabySwallow, [(118.5, 120, 100, 101)] + SWALLOW[1:] + [(75, 85, 70, 72), (90, 91, 60, 65)], 0.0),
    (q.ConcealingBabySwallow, [(100, 100, 100, 100)] + SWALLOW[1:] + [(75, 85, 70, 72), (90, 91, 60, 65)], 0.0),
    (q.ConcealingBabySwallow, SWALLOW + [(75, 80, 70, 72), (90, 91, 60, 65)], 0.0),  # high at C2
    (q.ConcealingBabySwallow, SWALLOW + [(75, 85, 70, 72), (85, 91, 60, 65)], 0.0),  # opens at H3
    (q.ConcealingBabySwallow, SWALLOW + [(75, 85, 70, 72), (90, 91, 60, 70)], 0.0),  # closes at L3
    (q.TowerTopBottom, [(10, 12.1, 9.9, 12), (12, 12, 12, 12), (12, 12.2, 9.8, 10)], -1.0),
    (q.TowerTopBottom, [(12, 12.1, 9.9, 10), (10, 10, 10, 10), (10, 12.2, 9.8, 12)], 1.0),
    (q.TowerTopBottom, [(12, 12.1, 9.9, 10), (10, 10.5, 9.5, 10.2), (12, 12.2, 9.8, 10)], 0.0),
    (q.TowerTopBottom, [(10, 12.1, 9.9, 12), (10, 20, 10, 13.1), (12, 12.2, 9.8, 10)], 0.0),  # middle body 0.31
    (q.TowerTopBottom, [(10, 12.1, 9.9, 12), (10, 20, 10, 13), (12, 12.2, 9.8, 10)], -1.0),  # exactly 0.3
    (q.LongLine, [(0, 1, 0, 1)] * 5 + [(10, 12, 10, 11.5)], 1.0),
    (q.LongLine, [(0, 1, 0, 1)] * 5 + [(11.5, 12, 10, 10)], -1.0),
    (q.LongLine, [(0, 1, 0, 1)] * 5 + [(10, 11, 10, 11)], 0.0),  # range equal to the mean
    (q.LongLine, [(0, 1, 0, 1)] * 5 + [(10, 12, 10, 11)], 1.0),  # body of exactly half the range
    (q.ShortLine, [(0, 2, 0, 1)] * 5 + [(10, 10.6, 10, 10.5)], 1.0),
    (q.ShortLine, [(0, 2, 0, 1)] * 5 + [(10, 10.6, 10, 10.2)], 0.0),
    (q.ShortLine, [(0, 2, 0, 1)] * 5 + [(10, 10, 10, 10)], -1.0),
]


@pytest.mark.parametrize("cls,cs,code", EXAMPLES, ids=[f"{e[0].__name__}-{i}" for i, e in enumerate(EXAMPLES)])
def test_worked_examples(cls, cs, code):
    obj = cls()
    outs = [obj.update(c6(*c)) for c in cs]
    warm = obj.warmup_period()
    assert outs[:warm - 1] == [None] * (warm - 1) and None not in outs[warm - 1:]
    assert outs[-1] == code and type(outs[-1]) is float
    assert_rows(cls().batch(*columns([c6(*c) for c in cs])), outs)


MIRRORS = [  # (class, its mirror class): negating every price turns each +1.0 into -1.0
    (q.RisingThreeMethods, q.FallingThreeMethods),
    (q.UpsideGapThreeMethods, q.DownsideGapThreeMethods),
    (q.TasukiGap, q.TasukiGap),
    (q.ThreeLineStrike, q.ThreeLineStrike),
    (q.Breakaway, q.Breakaway),
    (q.TowerTopBottom, q.TowerTopBottom),
]


@pytest.mark.parametrize("cls,other", MIRRORS, ids=lambda v: v.__name__)
def test_negated_prices_give_the_mirror(cls, other):
    examples = next(p[2] for p in PATTERNS if p[0] is cls)
    seq = runs_around(examples, count=1500, seed=7, spread=1)
    a = list(cls().batch(*columns(seq)))
    b = list(other().batch(*columns([negated(c) for c in seq])))
    assert 1.0 in a

    def flipped(x):
        return None if math.isnan(x) else -x
    assert [flipped(x) for x in a] == [None if math.isnan(x) else x for x in b]


def test_classes_answer_from_their_nth_candle():
    expected = {q.Hikkake: 3, q.GapSideBySideWhite: 3, q.ThreeLineStrike: 4, q.Breakaway: 5,
                q.RisingThreeMethods: 5, q.FallingThreeMethods: 5, q.MatHold: 5, q.UpsideGapThreeMethods: 3,
                q.DownsideGapThreeMethods: 3, q.TasukiGap: 3, q.LadderBottom: 5, q.StalledPattern: 3,
                q.UniqueThreeRiver: 3, q.ConcealingBabySwallow: 4, q.LongLine: 6, q.ShortLine: 6,
                q.TowerTopBottom: 3}
    flat = c6(5, 5, 5, 5)
    for cls, n in expected.items():
        obj = cls()
        for _ in range(2):
            assert obj.warmup_period() == n
            for i in range(n + 2):
                assert obj.is_ready() is (i >= n)
                out = obj.update(flat)
                assert (out is None) is (i < n - 1), cls.__name__
            assert obj.is_ready() is True  # even though a flat run gives 0.0 (or -1.0 for ShortLine)
            obj.reset()


def test_window_moves_on_whatever_the_code():
    """After five candles a sixth is judged on candles 2 to 6."""
    seq = [c6(*c) for c in [(30, 31, 29, 30)] + BREAK + [(14.8, 17.6, 14.7, 17.5)]]
    b = q.Breakaway()
    assert [b.update(c) for c in seq] == [None] * 4 + [0.0, 1.0]


def test_long_short_lines_keep_ranges_through_reset():
    for cls in (q.LongLine, q.ShortLine):
        obj = cls()
        obj.batch(*columns([c6(0, 9, 0, 1)] * 7))
        obj.reset()
        outs = [obj.update(c6(0, 1, 0, 1)) for _ in range(5)]
        assert outs == [None] * 5 and obj.is_ready() is False
        assert obj.update(c6(10, 12, 10, 11.5)) == (1.0 if cls is q.LongLine else 0.0)


def test_extreme_prices_give_codes():
    """Ranges and bodies past the double range still give one of the codes."""
    big = 1.7976931348623157e308
    cs = [c6(-big, big, -big, big), c6(big, big, -big, -big), c6(0, big, -big, 0), c6(big, big, big, big),
          c6(-big, -big, -big, -big), c6(1e308, big, -1e308, -1e308), c6(-5e-324, 5e-324, -5e-324, 5e-324)]
    seq = [a for a in cs for _ in range(3)] + cs[::-1] + cs + cs[::2] * 3
    for cls, _, _, _ in PATTERNS:
        obj = cls()
        outs = [obj.update(c) for c in seq]
        assert {o for o in outs if o is not None} <= {1.0, -1.0, 0.0}
        assert_rows(cls().batch(*columns(seq)), outs)


# ---------------------------------------------------------------- FryPanBottom and DumplingTop


def ref_bowl(period, bottom):
    def run(closes):
        out = []
        for i in range(len(closes)):
            if i + 1 < period:
                out.append(None)
                continue
            w = closes[i + 1 - period:i + 1]
            ext, at = (math.inf if bottom else -math.inf), 0
            for k, v in enumerate(w):
                if (v < ext) if bottom else (v > ext):
                    ext, at = v, k
            qq = period // 4
            x = w[-1]
            beyond = (x > w[0] and x > ext) if bottom else (x < w[0] and x < ext)
            out.append((1.0 if bottom else -1.0) if beyond and qq <= at < period - qq else 0.0)
        return out
    return run


def hlc(closes):
    return [[c + 1.0 for c in closes], [c - 1.0 for c in closes], list(closes)]


BOWL_EXAMPLES = [  # (period, closes, last value of FryPanBottom)
    (9, [10, 9, 8, 7, 6, 7, 8, 9, 11], 1.0),
    (9, [10, 9, 8, 7, 6, 7, 8, 9, 10], 0.0),
    (9, [10, 6, 8, 8, 7, 8, 9, 10, 11], 0.0),
    (9, [10, 6, 8, 8, 6, 8, 9, 10, 11], 0.0),  # the first of two equal lows counts
    (9, [10, 8, 6, 8, 7, 8, 9, 10, 11], 1.0),  # index 2, the first allowed
    (9, [10, 8, 8, 8, 7, 8, 6, 10, 11], 1.0),  # index 6, the last allowed
    (9, [10, 8, 8, 8, 7, 8, 9, 6, 11], 0.0),  # index 7
    (5, [10, 6, 8, 9, 11], 1.0),
    (5, [10, 8, 8, 6, 11], 1.0),
    (5, [10, 8, 8, 9, 6], 0.0),
    (12, [20, 19, 18, 10, 11, 12, 13, 14, 15, 16, 17, 21], 1.0),
    (12, [20, 19, 10, 12, 11, 12, 13, 14, 15, 16, 17, 21], 0.0),
]


@pytest.mark.parametrize("period,closes,code", BOWL_EXAMPLES)
def test_bowl_examples(period, closes, code):
    fry = q.FryPanBottom(period)
    outs = [fry.update(c6(c, c + 1, c - 1, c)) for c in closes]
    assert outs == [None] * (period - 1) + [code]
    dump = q.DumplingTop(period)
    assert [dump.update(c6(-c, -c + 1, -c - 1, -c)) for c in closes][-1] == -code + 0.0
    assert_rows(q.FryPanBottom(period).batch(*hlc(closes)), outs)


@pytest.mark.parametrize("period", [5, 6, 7, 8, 9, 12, 17])
def test_bowls_against_reference(period):
    rnd = random.Random(period)
    closes = []
    for _ in range(400):  # bowls and domes of integer closes, and noise
        k = rnd.randint(period - 2, period + 3)
        depth = rnd.randint(1, 5)
        shape = [abs(j - k // 2) * depth + rnd.randint(-2, 2) for j in range(k)]
        closes.extend(shape if rnd.random() < 0.5 else [-v for v in shape])
    for cls, bottom in ((q.FryPanBottom, True), (q.DumplingTop, False)):
        want = ref_bowl(period, bottom)(closes)
        assert {w for w in want if w is not None} == {1.0 if bottom else -1.0, 0.0}
        assert_rows(cls(period).batch(*hlc(closes)), want)


def test_bowl_update_checks_the_whole_candle():
    fry = q.FryPanBottom(5)
    for c in (10, 6, 8, 9):
        fry.update(c6(c, c, c, c))
    with pytest.raises(ValueError, match="^invalid candle: volume must be non-negative$"):
        fry.update((11.0, 11.0, 11.0, 11.0, -1.0, 0))
    assert fry.is_ready() is False
    assert fry.update({"open": 0.0, "high": 12.0, "low": 0.0, "close": 11.0, "volume": 1.0}) == 1.0
    with pytest.raises(ValueError, match="^invalid candle: high must be >= open and >= close$"):
        q.FryPanBottom().batch([10.0], [9.0], [10.5])  # close above high
    with pytest.raises(ValueError, match="^high, low, close must be equal length$"):
        q.DumplingTop().batch([1.0, 2.0], [1.0], [1.0, 2.0])


# ---------------------------------------------------------------- candle features


def ref_features(c):
    o, h, lo, cl = c[:4]
    rg = h - lo
    return {
        q.CloseVsOpen: 0.0 if o == 0 else (cl - o) / o,
        q.HighLowRange: 0.0 if cl == 0 else (h - lo) / cl,
        q.BodySizePct: 0.0 if rg == 0 else abs(cl - o) / rg,
        q.WickRatio: 0.0 if rg == 0 else ((h - max(o, cl)) - (min(o, cl) - lo)) / rg,
    }


FEATURE_EXAMPLES = [
    (q.CloseVsOpen, (100, 106, 99, 105), 0.05),
    (q.CloseVsOpen, (0, 5, 0, 5), 0.0),
    (q.CloseVsOpen, (-0.0, 5, -0.0, 5), 0.0),
    (q.HighLowRange, (100, 110, 100, 105), 10 / 105),
    (q.HighLowRange, (1, 1, -1, 0), 0.0),
    (q.BodySizePct, (100, 110, 90, 105), 0.25),
    (q.BodySizePct, (7, 7, 7, 7), 0.0),
    (q.WickRatio, (100, 110, 95, 102), 0.2),
    (q.WickRatio, (102, 103, 90, 100), (1 - 10) / 13),
    (q.WickRatio, (7, 7, 7, 7), 0.0),
]


@pytest.mark.parametrize("cls,candle,value", FEATURE_EXAMPLES)
def test_feature_examples(cls, candle, value):
    obj = cls()
    assert obj.is_ready() is False
    got = obj.update(c6(*candle))
    assert type(got) is float and got == value and math.copysign(1.0, got) == math.copysign(1.0, value)
    assert obj.is_ready() is True
    obj.reset()
    assert obj.is_ready() is False


def test_features_against_reference():
    rnd = random.Random(4)
    seq = [c6(*c[:4]) for c in candles(3000, seed=9)]
    for _ in range(3000):  # small integers around zero: zero divisors, negative prices, flat candles
        lo = rnd.randint(-4, 4)
        h = lo + rnd.randint(0, 4)
        seq.append(c6(rnd.randint(lo, h), h, lo, rnd.randint(lo, h)))
    for cls in (q.CloseVsOpen, q.HighLowRange, q.BodySizePct, q.WickRatio):
        want = [ref_features(c)[cls] for c in seq]
        assert_rows(cls().batch(*columns(seq)), want)
        obj = cls()
        assert_rows([obj.update(c) for c in seq[-500:]], want[-500:])
        empty = cls()
        assert len(empty.batch([], [], [], [])) == 0 and empty.is_ready() is False


# ---------------------------------------------------------------- TrendLabel


def ref_trend(period):
    def run(xs):
        out, w = [], []
        for x in xs:
            if not math.isfinite(x):
                out.append(None)
                continue
            w = (w + [x])[-period:]
            if len(w) < period:
                out.append(None)
                continue
            n = float(period)
            total = 0.0
            for v in w:
                total += v
            mean = total / n
            c = (n - 1) * 0.5
            s = 0.0
            for k, v in enumerate(w):
                s += (k - c) * (v - mean)
            out.append(1.0 if s > 0 else -1.0 if s < 0 else 0.0)
        return out
    return run


TREND_EXAMPLES = [
    (3, [1, 2, 3], [None, None, 1.0]),
    (3, [3, 2, 1], [None, None, -1.0]),
    (3, [1, 5, 1], [None, None, 0.0]),
    (3, [1, 2, math.nan, 3], [None, None, None, 1.0]),
    (4, [7, 7, 7, 7, 7], [None, None, None, 0.0, 0.0]),
    (2, [1, math.inf, 1, -math.inf, 2, 2], [None, None, 0.0, None, 1.0, 0.0]),
    (3, [1e308, 1.7e308, 1.7e308], [None, None, 0.0]),  # the sum overflows: no sign
]


@pytest.mark.parametrize("period,xs,want", TREND_EXAMPLES)
def test_trend_label_examples(period, xs, want):
    obj = q.TrendLabel(period)
    assert [obj.update(x) for x in xs] == want
    assert_rows(q.TrendLabel(period).batch(xs), want)
    assert_rows(q.TrendLabel(period).batch_fast(xs), want)


@pytest.mark.parametrize("period", [2, 3, 10, 25])
def test_trend_label_against_reference(period):
    rnd = random.Random(period)
    xs = prices(2000, seed=period) + [float(rnd.randint(0, 3)) for _ in range(2000)]
    xs[100] = math.nan
    want = ref_trend(period)(xs)
    assert {w for w in want if w is not None} == {1.0, -1.0, 0.0}
    assert_rows(q.TrendLabel(period).batch(xs), want)
    assert_rows(q.TrendLabel(period).batch_fast(xs), want)


# ---------------------------------------------------------------- RegimeLabel


def fma(a, b, c):
    return float(Fraction(a) * Fraction(b) + Fraction(c))


class RefRegime:
    def __init__(self, vol_period, lookback):
        self.vp, self.lb = vol_period, lookback
        self.prev = None
        self.rets, self.vols, self.sorted = [], [], []
        self.k = None
        self.s1 = self.s2 = 0.0
        self.pushes = 0

    def update(self, x):
        if not (math.isfinite(x) and x > 0):
            return None
        if self.prev is None:
            self.prev = x
            return None
        r = log_ratio(x, self.prev)
        self.prev = x
        if len(self.rets) == self.vp:
            o = self.rets.pop(0)
            self.s1 -= o - self.k
            self.s2 -= (o - self.k) * (o - self.k)
        self.rets.append(r)
        if self.k is None:
            self.k = r
        d = r - self.k
        self.s1 += d
        self.s2 += d * d
        self.pushes += 1
        if self.pushes == self.vp:
            total = 0.0
            for v in self.rets:
                total += v
            self.k = total / len(self.rets)
            self.s1 = self.s2 = 0.0
            for v in self.rets:
                self.s1 += v - self.k
                self.s2 += (v - self.k) * (v - self.k)
            self.pushes = 0
        if len(self.rets) < self.vp:
            return None
        n = float(self.vp)
        m = self.s1 / n
        quot = fma(n, -(m * m), self.s2) / (n - 1)
        vol = math.sqrt(quot if quot > 0 else 0.0)
        if len(self.vols) == self.lb:
            gone = self.vols.pop(0)
            self.sorted.remove(gone)
        self.vols.append(vol)
        self.sorted.append(vol)
        self.sorted.sort()
        if len(self.vols) < self.lb:
            return None
        s, c = self.sorted, self.lb - 1

        def quartile(p):
            pos = p * c
            f = math.floor(pos)
            i = max(f, 0)
            return s[c] if i >= c else s[i] + (s[i + 1] - s[i]) * (pos - f)
        return -1.0 if vol < quartile(0.25) else 1.0 if vol > quartile(0.75) else 0.0


REGIME_EXAMPLES = [  # RegimeLabel(2, 2): the fourth accepted price gives the first label
    ([100, 100, 100, 100], 0.0),
    ([100, 200, 100, 100], -1.0),  # the second volatility is the smaller
    ([100, 100, 100, 200], 1.0),
    ([100, 200, 100, 200], 0.0),  # equal volatilities
    ([100, 0, 200, -5, math.nan, 100, math.inf, 100], -1.0),  # refused prices do not count
]


@pytest.mark.parametrize("xs,label", REGIME_EXAMPLES)
def test_regime_label_examples(xs, label):
    obj = q.RegimeLabel(2, 2)
    outs = [obj.update(x) for x in xs]
    assert outs[-1] == label and [o for o in outs[:-1] if o is not None] == []
    assert obj.is_ready() is True


def test_regime_label_constant_price():
    obj = q.RegimeLabel()
    assert [obj.update(50.0) for _ in range(30)] == [None] * 24 + [0.0] * 6
    assert obj.warmup_period() == 25 and q.TrendLabel().warmup_period() == 10


@pytest.mark.parametrize("vol_period,lookback", [(2, 2), (5, 20), (3, 7), (10, 4), (4, 50)])
def test_regime_label_against_reference(vol_period, lookback):
    xs = prices(3000, seed=vol_period * 31 + lookback)
    rnd = random.Random(lookback)
    for i in range(0, 3000, 97):  # calm stretches, jumps and refused prices
        xs[i] = rnd.choice([xs[i - 1] if i else 1.0, xs[i] * 3.0, 0.0, -1.0, math.nan])
    ref = RefRegime(vol_period, lookback)
    want = [ref.update(x) for x in xs]
    assert {1.0, -1.0} <= {w for w in want if w is not None} <= {1.0, -1.0, 0.0}
    assert_rows(q.RegimeLabel(vol_period, lookback).batch(xs), want)
    assert_rows(q.RegimeLabel(vol_period, lookback).batch_fast(xs), want)
    obj = q.RegimeLabel(vol_period, lookback)
    assert_rows([obj.update(x) for x in xs[:500]], want[:500])


B = [100.0, 101.0, 100.5, 102.0, 101.0, 100.0, 99.5, 100.25, 101.5, 100.75]
TAIL = [2e-300 * (1.0 + 0.01 * ((k * 7) % 5)) for k in range(40)]
FAR_PRINTS = [  # (prices, where the print is)
    *[([v / 100 for v in B] * 30, 6, p) for p in (5e-324, 1e-300, 1e300)],
    ([1e-300] + TAIL, 1, 1e300),  # a quotient of 1e600 among prices about 2e-300
    ([1e300] + [v * 1e298 for v in B] * 4, 1, 1e-300),  # one of 1e-600 among prices about 1e300
]


@pytest.mark.parametrize("xs, at, bad", FAR_PRINTS, ids=lambda v: repr(v) if isinstance(v, float) else None)
def test_regime_label_after_a_print_far_from_the_prices(xs, at, bad):
    """Two prices above zero have a finite log return, also where their
    quotient leaves the doubles (ln(1 / 5e-324) is about 744): the print's
    returns pass through the window and leave it, and from the row whose four
    prices no longer hold the print every route reads what a fresh object fed
    those four reads. Refusing prices whose rounded quotient overflowed refused
    every ordinary price after a tiny print, for good."""
    xs = list(xs)
    xs[at] = bad
    obj = q.RegimeLabel(2, 2)
    got = [obj.update(x) for x in xs]
    assert_rows(q.RegimeLabel(2, 2).batch(xs), got)
    assert_rows(q.RegimeLabel(2, 2).batch_fast(xs), got)
    ref = RefRegime(2, 2)
    assert_rows(got, [ref.update(x) for x in xs])
    late = range(at + 4, len(xs))
    assert [got[i] for i in late] == [q.RegimeLabel(2, 2).batch(xs[i - 3: i + 1])[-1] for i in late]


# ---------------------------------------------------------------- batch over long windows


CHAINS = {  # each class over its own examples repeated exactly: codes at fixed places
    q.Breakaway: [EX_BREAKAWAY, mirror(EX_BREAKAWAY)],
    q.ConcealingBabySwallow: [EX_SWALLOW],
    q.Hikkake: [EX_HIKKAKE_UP, EX_HIKKAKE_DOWN],
    q.TowerTopBottom: [EX_TOWER_TOP, mirror(EX_TOWER_TOP)],
}


@pytest.mark.parametrize("cls", list(CHAINS), ids=lambda c: c.__name__)
@pytest.mark.parametrize("before", [0, 2, 4])
@pytest.mark.parametrize("at", [0, 1, 2, 3, 4, 5, 1023, 1024, 1026, 1027, 1028, 2500])
def test_failing_row_after_a_partial_window(cls, before, at):
    """Rows past the first N-1 read their candles from the columns; a failing
    row anywhere still stops the batch there, with every row before it applied
    on top of the candles held from earlier updates, and the window holding
    the last rows applied."""
    seq = runs_around(CHAINS[cls], count=900, seed=at, spread=0)[:3000]
    lead = [c6(*c) for c in EX_BREAKAWAY[:before]]

    def fed(rows):
        obj = cls()
        for c in lead:
            obj.update(c)
        return obj, [obj.update(c) for c in rows]

    data = columns(seq)
    data[1][at] = data[2][at] - 1.0  # high below low
    obj, _ = fed([])
    with pytest.raises(ValueError, match="^invalid candle: high must be >= low$"):
        obj.batch(*data)
    twin, _ = fed(seq[:at])
    assert obj.is_ready() is twin.is_ready()
    more = seq[at:at + 60]
    assert_rows([obj.update(c) for c in more], [twin.update(c) for c in more])

    whole, want = fed([])[0], fed(seq)[1]
    assert_rows(whole.batch(*columns(seq)), want)
    assert {w for w in want if w is not None} - {0.0}
    _, ends = fed(seq + more)
    assert_rows([whole.update(c) for c in more], ends[len(seq):])
