"""Candle patterns over two to four candles: the worked examples, every rule
against a plain-Python reference on candles whose prices sit on a small grid
(so that equal prices and exact fractions of bodies and ranges turn up often),
and the window rules of the classes over three and four candles."""

import math
import random

import pytest

import quorix as q
from contract import assert_rows, candles
from test_candles_basic import c6, columns, grid_candles, midpoint

# ---------------------------------------------------------------- references
# Written from the rules' text, step by step: each threshold one product, each
# comparison as strict as stated. A candle is (open, high, low, close, ...).

O, H, L, C = 0, 1, 2, 3


def rng(c):
    return c[H] - c[L]


def body(c):
    return c[C] - c[O]


def top(c):
    return max(c[O], c[C])


def bottom(c):
    return min(c[O], c[C])


def rises(c):
    return c[C] > c[O]


def falls(c):
    return c[C] < c[O]


def eq(a, b, tol=0.001):
    return abs(a - b) <= tol * max(abs(a), abs(b))


def doji(c):
    return rng(c) > 0 and abs(body(c)) <= 0.1 * rng(c)


def ref_morning_evening_star(f, s, l):
    if body(l) == 0 or body(f) == 0:
        return 0.0
    if 2 * abs(body(s)) > abs(body(f)) or 2 * abs(body(s)) > abs(body(l)):
        return 0.0
    p = 0.3 * abs(body(f))
    if l[C] > f[C] + p and l[C] > l[O] and f[O] > f[C] and f[C] > top(s):
        return 1.0
    if f[O] < f[C] and f[C] < bottom(s) and l[C] < l[O] and l[C] < f[C] - p:
        return -1.0
    return 0.0


def ref_morning_doji_star(f, s, l):
    if rng(f) <= 0 or rng(s) <= 0:
        return 0.0
    if 0.5 * rng(f) > f[O] - f[C] or abs(body(s)) > 0.1 * rng(s):
        return 0.0
    if bottom(l) <= top(s) or l[C] <= l[O] or f[C] <= top(s):
        return 0.0
    return 1.0 if l[C] > f[C] + 0.3 * (f[O] - f[C]) else 0.0


def ref_evening_doji_star(f, s, l):
    if rng(f) <= 0 or rng(s) <= 0:
        return 0.0
    if 0.5 * rng(f) > f[C] - f[O] or abs(body(s)) > 0.1 * rng(s):
        return 0.0
    if bottom(s) <= top(l) or l[O] <= l[C] or bottom(s) <= f[C]:
        return 0.0
    return -1.0 if l[C] < f[C] - 0.3 * (f[C] - f[O]) else 0.0


def ref_soldiers_crows(c1, c2, c3):
    if (rises(c1) and rises(c2) and rises(c3) and c1[C] < c2[C] < c3[C] and c1[O] <= c2[O] <= c1[C]
            and c2[O] <= c3[O] <= c2[C]):
        return 1.0
    if (falls(c1) and falls(c2) and falls(c3) and c1[C] > c2[C] > c3[C] and c1[C] <= c2[O] <= c1[O]
            and c2[C] <= c3[O] <= c2[O]):
        return -1.0
    return 0.0


def ref_two_crows(c1, c2, c3):
    ok = (rises(c1) and falls(c2) and c2[C] > c1[C] and falls(c3) and c2[C] < c3[O] < c2[O]
          and c1[O] < c3[C] < c1[C])
    return -1.0 if ok else 0.0


def ref_upside_gap_two_crows(c1, c2, c3):
    ok = (rises(c1) and falls(c2) and c2[C] > c1[C] and falls(c3) and c3[O] > c2[O] and c3[C] < c2[C]
          and c3[C] > c1[C])
    return -1.0 if ok else 0.0


def ref_three_inside(c1, c2, c3):
    if body(c1) == 0 or body(c2) == 0 or abs(body(c2)) >= abs(body(c1)):
        return 0.0
    if falls(c1) and rises(c2) and c2[O] >= c1[C] and c2[C] <= c1[O] and rises(c3) and c3[C] > c1[O]:
        return 1.0
    if rises(c1) and falls(c2) and c2[O] <= c1[C] and c2[C] >= c1[O] and falls(c3) and c3[C] < c1[O]:
        return -1.0
    return 0.0


def ref_three_outside(c1, c2, c3):
    if body(c1) == 0 or abs(body(c1)) >= abs(body(c2)):
        return 0.0
    if falls(c1) and rises(c2) and c2[O] <= c1[C] and c2[C] >= c1[O] and rises(c3) and c3[C] > c2[C]:
        return 1.0
    if rises(c1) and falls(c2) and c2[O] >= c1[C] and c2[C] <= c1[O] and falls(c3) and c3[C] < c2[C]:
        return -1.0
    return 0.0


def ref_identical_three_crows(c1, c2, c3):
    ok = (falls(c1) and falls(c2) and falls(c3) and c1[C] > c2[C] > c3[C] and eq(c2[O], c1[C])
          and eq(c3[O], c2[C]))
    return -1.0 if ok else 0.0


def ref_abandoned_baby(c1, c2, c3):
    if not eq(c2[O], c2[C]):
        return 0.0
    if falls(c1) and c2[H] < c1[L] and rises(c3) and c3[L] > c2[H]:
        return 1.0
    if rises(c1) and c2[L] > c1[H] and falls(c3) and c3[H] < c2[L]:
        return -1.0
    return 0.0


def ref_advance_block(c1, c2, c3):
    ok = (rises(c1) and rises(c2) and rises(c3) and c1[C] < c2[C] < c3[C] and c1[O] <= c2[O] <= c1[C]
          and c2[O] <= c3[O] <= c2[C] and body(c2) < body(c1) and body(c3) < body(c2)
          and c3[H] - c3[C] > 0 and c2[H] - c2[C] <= c3[H] - c3[C])
    return -1.0 if ok else 0.0


def ref_three_stars_in_south(c1, c2, c3):
    m = max(abs(c3[H]), abs(c3[L])) * 0.001
    ok = (falls(c1) and c1[O] - c1[C] <= c1[C] - c1[L] and falls(c2) and c2[O] - c2[C] < c1[O] - c1[C]
          and c1[C] <= c2[O] <= c1[O] and c2[C] > c1[C] and c2[L] > c1[L] and falls(c3)
          and c3[H] - c3[O] <= m and c3[C] - c3[L] <= m and c3[H] < c2[H] and c3[L] > c2[L])
    return 1.0 if ok else 0.0


def ref_engulfing(p, c):
    if body(p) == 0 or abs(body(p)) >= abs(body(c)):
        return 0.0
    if p[O] > p[C] and c[C] > c[O] and c[C] >= p[O] and c[O] <= p[C]:
        return 1.0
    if p[O] < p[C] and c[C] < c[O] and c[C] <= p[O] and c[O] >= p[C]:
        return -1.0
    return 0.0


def ref_harami(p, c):
    if body(c) == 0 or body(p) == 0 or abs(body(c)) >= abs(body(p)):
        return 0.0
    if p[O] > p[C] and c[C] > c[O] and c[C] <= p[O] and c[O] >= p[C]:
        return 1.0
    if p[O] < p[C] and c[C] < c[O] and c[O] <= p[C] and c[C] >= p[O]:
        return -1.0
    return 0.0


def ref_harami_cross(p, c):
    t, b = top(p), bottom(p)
    if not (c[C] >= b and c[O] >= b and c[O] <= t and c[C] <= t):
        return 0.0
    if not doji(c) or doji(p):
        return 0.0
    return 1.0 if p[O] > p[C] else -1.0


def long_fall_then_rise_below(p, c):
    return rng(p) > 0 and p[O] > p[C] and p[O] - p[C] >= 0.5 * rng(p) and c[C] > c[O] and c[O] < p[L]


def ref_in_neck(p, c):
    ok = long_fall_then_rise_below(p, c) and c[C] >= p[C] and c[C] <= p[C] + 0.1 * (p[O] - p[C])
    return -1.0 if ok else 0.0


def ref_thrusting(p, c):
    ok = (long_fall_then_rise_below(p, c) and c[C] > p[C] + 0.1 * (p[O] - p[C])
          and c[C] < midpoint(p[O], p[C]))
    return -1.0 if ok else 0.0


def ref_separating_lines(p, c):
    if rng(c) <= 0 or rng(p) <= 0:
        return 0.0
    if abs(c[O] - p[O]) > 0.05 * rng(p) or abs(body(c)) < 0.5 * rng(c):
        return 0.0
    if c[O] - c[L] <= 0.05 * rng(c) and c[C] > c[O] and p[O] > p[C]:
        return 1.0
    if c[C] < c[O] and p[O] < p[C] and c[H] - c[O] <= 0.05 * rng(c):
        return -1.0
    return 0.0


def ref_matching_low(p, c):
    mean = midpoint(rng(c), rng(p))
    return 1.0 if p[O] > p[C] and c[O] > c[C] and abs(c[C] - p[C]) <= 0.05 * mean else 0.0


def kicking_gates(p, c):
    return rng(p) > 0 and abs(body(p)) >= 0.95 * rng(p) and rng(c) > 0 and abs(body(c)) >= 0.95 * rng(c)


def ref_kicking(p, c):
    if not kicking_gates(p, c):
        return 0.0
    if p[O] > p[C] and c[C] > c[O] and c[L] > p[H]:
        return 1.0
    if p[C] > p[O] and c[O] > c[C] and p[L] > c[H]:
        return -1.0
    return 0.0


def ref_kicking_by_length(p, c):
    if not kicking_gates(p, c):
        return 0.0
    bp, bc = body(p), body(c)
    if bc > 0 and bp < 0 and c[L] > p[H]:
        return -1.0 if abs(bp) >= abs(bc) else 1.0
    if bp > 0 and bc < 0 and p[L] > c[H]:
        return 1.0 if abs(bp) >= abs(bc) else -1.0
    return 0.0


def ref_hikkake_modified(c1, c2, c3, c4):
    if not (c1[H] > c2[H] and c2[L] > c1[L]) or not (c2[H] > c3[H] and c3[L] > c2[L]):
        return 0.0
    band = 0.2 * rng(c2)
    if c2[C] <= c2[L] + band and c3[H] > c4[H] and c3[L] > c4[L]:
        return 1.0
    if c4[H] > c3[H] and c4[L] > c3[L] and c2[C] >= c2[H] - band:
        return -1.0
    return 0.0


def ref_tristar(c1, c2, c3):
    if not (doji(c1) and doji(c2) and doji(c3)):
        return 0.0
    if bottom(c2) > top(c1) and top(c2) > top(c3):
        return -1.0
    if bottom(c3) > bottom(c2) and bottom(c1) > top(c2):
        return 1.0
    return 0.0


def ref_stick_sandwich(c1, c2, c3):
    ok = (c1[C] < c1[O] and c2[O] < c2[C] and c3[C] < c3[O] and c1[C] < c2[L]
          and abs(c3[C] - c1[C]) <= 0.1 * rng(c1))
    return 1.0 if ok else 0.0


# (class, reference, codes the class can give)
RULES = [
    (q.MorningEveningStar, ref_morning_evening_star, {1.0, -1.0, 0.0}),
    (q.MorningDojiStar, ref_morning_doji_star, {1.0, 0.0}),
    (q.EveningDojiStar, ref_evening_doji_star, {-1.0, 0.0}),
    (q.ThreeSoldiersOrCrows, ref_soldiers_crows, {1.0, -1.0, 0.0}),
    (q.TwoCrows, ref_two_crows, {-1.0, 0.0}),
    (q.UpsideGapTwoCrows, ref_upside_gap_two_crows, {-1.0, 0.0}),
    (q.ThreeInside, ref_three_inside, {1.0, -1.0, 0.0}),
    (q.ThreeOutside, ref_three_outside, {1.0, -1.0, 0.0}),
    (q.IdenticalThreeCrows, ref_identical_three_crows, {-1.0, 0.0}),
    (q.AbandonedBaby, ref_abandoned_baby, {1.0, -1.0, 0.0}),
    (q.AdvanceBlock, ref_advance_block, {-1.0, 0.0}),
    (q.ThreeStarsInSouth, ref_three_stars_in_south, {1.0, 0.0}),
    (q.Engulfing, ref_engulfing, {1.0, -1.0, 0.0}),
    (q.Harami, ref_harami, {1.0, -1.0, 0.0}),
    (q.HaramiCross, ref_harami_cross, {1.0, -1.0, 0.0}),
    (q.InNeck, ref_in_neck, {-1.0, 0.0}),
    (q.Thrusting, ref_thrusting, {-1.0, 0.0}),
    (q.SeparatingLines, ref_separating_lines, {1.0, -1.0, 0.0}),
    (q.MatchingLow, ref_matching_low, {1.0, 0.0}),
    (q.Kicking, ref_kicking, {1.0, -1.0, 0.0}),
    (q.KickingByLength, ref_kicking_by_length, {1.0, -1.0, 0.0}),
    (q.HikkakeModified, ref_hikkake_modified, {1.0, -1.0, 0.0}),
    (q.Tristar, ref_tristar, {1.0, -1.0, 0.0}),
    (q.StickSandwich, ref_stick_sandwich, {1.0, 0.0}),
]
ALL = [r[0] for r in RULES]


def n_of(cls):
    return cls().warmup_period()


# ---------------------------------------------------------------- worked examples
# (class, candles (open, high, low, close) oldest first, code of the last)

P_NECK = (30, 31, 19, 20)
P_KICK = (20, 20, 15, 15)
TRI_TOP = [(10, 10.5, 9.5, 10.05), (11, 11.5, 10.5, 11.02), (10.6, 11, 10.2, 10.62)]
TRI_BOTTOM = [(10, 10.5, 9.5, 10.05), (9, 9.5, 8.5, 9.02), (9.4, 9.9, 8.9, 9.42)]
HIKKAKE = [(10, 15, 5, 12), (13, 14, 6, 6.5), (8, 13, 7, 12), (12, 12.5, 6.5, 7)]
SANDWICH = [(12, 12.2, 9.8, 10), (10.5, 11.6, 10.3, 11.5), (11.8, 12, 9.9, 10.1)]
MORNING = [(10, 10.5, 4.5, 5), (4, 4.5, 3, 3.5), (4, 9, 3.8, 8)]
EVENING = [(5, 10.5, 4.5, 10), (11, 12, 10.8, 11.5), (11, 11.2, 6, 7)]
MORNING_DOJI = [(10, 10.5, 4.5, 5), (4, 4.5, 3.5, 4), (4.5, 9, 4.2, 8)]
EVENING_DOJI = [(5, 10.5, 4.5, 10), (11, 11.5, 10.5, 11), (10.5, 10.8, 6, 7)]
FLAT_STAR = [(10, 10.5, 4.5, 5), (4, 4, 4, 4), (4.5, 9, 4.2, 8)]
SOLDIERS = [(10, 12, 9.5, 11), (10.5, 12.5, 10, 12), (11.5, 13.5, 11, 13)]

EXAMPLES = [
    # star patterns
    (q.MorningEveningStar, MORNING, 1.0),
    (q.MorningEveningStar, MORNING[:2] + [(4, 9, 3.8, 6.5)], 0.0),  # exactly first close + 0.3 x 5
    (q.MorningEveningStar, MORNING[:2] + [(4, 9, 3.8, 6.6)], 1.0),
    (q.MorningEveningStar, EVENING, -1.0),
    (q.MorningEveningStar, EVENING[:2] + [(11, 11.2, 6, 8.5)], 0.0),
    (q.MorningEveningStar, [(10, 10.5, 5.5, 6), (5, 5.5, 2.5, 3), (3.5, 9, 3.4, 8)], 1.0),  # star half the body
    (q.MorningEveningStar, [(10, 10.5, 5.5, 6), (5, 5.5, 2.4, 2.9), (3.5, 9, 3.4, 8)], 0.0),
    (q.MorningDojiStar, MORNING_DOJI, 1.0),
    (q.MorningDojiStar, MORNING_DOJI[:2] + [(4, 9, 3.8, 8)], 0.0),  # opens at the star's body top
    (q.MorningEveningStar, MORNING_DOJI[:2] + [(4, 9, 3.8, 8)], 1.0),
    (q.MorningDojiStar, MORNING_DOJI[:2] + [(4.5, 9, 4.2, 6.5)], 0.0),
    (q.EveningDojiStar, EVENING_DOJI, -1.0),
    (q.EveningDojiStar, EVENING_DOJI[:2] + [(11, 11.2, 6, 7)], 0.0),  # opens at the star's body bottom
    (q.MorningEveningStar, EVENING_DOJI[:2] + [(11, 11.2, 6, 7)], -1.0),
    (q.MorningDojiStar, FLAT_STAR, 0.0),
    (q.MorningEveningStar, FLAT_STAR, 1.0),
    # three-candle patterns
    (q.ThreeSoldiersOrCrows, SOLDIERS, 1.0),
    (q.ThreeSoldiersOrCrows, [SOLDIERS[0], (11, 12.5, 10, 12), SOLDIERS[2]], 1.0),  # opens at c1's close
    (q.ThreeSoldiersOrCrows, [SOLDIERS[0], (10.5, 12.5, 10, 11), (11, 13.5, 10.5, 13)], 0.0),
    (q.ThreeSoldiersOrCrows, SOLDIERS + [(12.5, 14.5, 12, 14)], 1.0),  # a run of four matches twice
    (q.ThreeSoldiersOrCrows, [(13, 13.5, 11, 12), (12.5, 12.5, 10, 11), (11.5, 11.5, 9, 10)], -1.0),
    (q.TwoCrows, [(10, 13, 9.5, 12.5), (14, 14.5, 12.8, 13), (13.5, 13.8, 10.5, 11)], -1.0),
    (q.TwoCrows, [(10, 13, 9.5, 12.5), (14, 14.5, 12.8, 13), (13, 13.8, 10.5, 11)], 0.0),
    (q.TwoCrows, [(10, 13, 9.5, 12.5), (14, 14.5, 12.8, 13), (13.5, 13.8, 9.5, 10)], 0.0),
    (q.UpsideGapTwoCrows, [(10, 13, 9.5, 12), (13.5, 14, 12.8, 13), (14, 14.5, 12.4, 12.5)], -1.0),
    (q.UpsideGapTwoCrows, [(10, 13, 9.5, 12), (13.5, 14, 12.8, 13), (14, 14.5, 11.9, 12)], 0.0),
    (q.ThreeInside, [(12, 12.5, 9.5, 10), (10.5, 11.6, 10.2, 11.5), (11.5, 13, 11.4, 12.5)], 1.0),
    (q.ThreeInside, [(12, 12.5, 9.5, 10), (10, 12.1, 9.9, 12), (11.5, 13, 11.4, 12.5)], 0.0),
    (q.ThreeInside, [(12, 12.5, 9.5, 12), (10.5, 11.6, 10.2, 11.5), (11.5, 13, 11.4, 12.5)], 0.0),
    (q.ThreeInside, [(10, 12.5, 9.5, 12), (11.5, 11.6, 10.2, 10.5), (10.5, 10.5, 9, 9.5)], -1.0),
    (q.ThreeOutside, [(11, 11.2, 9.8, 10), (9.8, 12.5, 9.5, 12), (12, 13.2, 11.8, 13)], 1.0),
    (q.ThreeOutside, [(11, 11.2, 9.8, 10), (9.8, 12.5, 9.5, 12), (11.5, 13.2, 11.4, 12)], 0.0),
    (q.ThreeOutside, [(11, 11.2, 9.8, 10), (10, 12.5, 9.5, 11), (12, 13.2, 11.8, 13)], 0.0),
    (q.ThreeOutside, [(10, 11.2, 9.8, 11), (11.2, 11.5, 8.5, 9), (9, 9.2, 7.8, 8)], -1.0),
    (q.IdenticalThreeCrows, [(12, 12.2, 10.9, 11), (11, 11.1, 9.9, 10), (10, 10.1, 8.9, 9)], -1.0),
    (q.IdenticalThreeCrows, [(12, 12.2, 10.9, 11), (11.011, 11.1, 9.9, 10), (10, 10.1, 8.9, 9)], -1.0),
    (q.IdenticalThreeCrows, [(12, 12.2, 10.9, 11), (11.012, 11.1, 9.9, 10), (10, 10.1, 8.9, 9)], 0.0),
    (q.AbandonedBaby, [(12, 12.2, 9.8, 10), (9, 9.5, 8.5, 9), (10, 11.5, 9.8, 11)], 1.0),
    (q.AbandonedBaby, [(12, 12.2, 9.8, 10), (9, 9.5, 8.5, 9.009), (10, 11.5, 9.8, 11)], 1.0),
    (q.AbandonedBaby, [(12, 12.2, 9.8, 10), (9, 9.5, 8.5, 9.01), (10, 11.5, 9.8, 11)], 0.0),
    (q.AbandonedBaby, [(12, 12.2, 9.8, 10), (9, 9.8, 8.5, 9), (10, 11.5, 9.9, 11)], 0.0),
    (q.AbandonedBaby, [(10, 12.2, 9.8, 12), (13, 13.5, 12.5, 13), (12, 12.2, 10.5, 11)], -1.0),
    (q.AdvanceBlock, [(10, 12.1, 9.9, 12), (11, 13, 10.8, 12.8), (12, 14, 11.9, 13.2)], -1.0),
    (q.AdvanceBlock, [(10, 12.1, 9.9, 12), (11, 13, 10.8, 12.8), (12, 13.2, 11.9, 13.2)], 0.0),
    (q.AdvanceBlock, [(10, 12.1, 9.9, 12), (11, 13.1, 10.8, 13), (12, 14, 11.9, 13.2)], 0.0),
    (q.ThreeStarsInSouth, [(12, 12.1, 7, 10), (11, 11.3, 8, 10.5), (10.4, 10.4, 9.5, 9.5)], 1.0),
    (q.ThreeStarsInSouth, [(12, 12.1, 7, 10), (11, 11.3, 8, 10.5), (10.4, 10.41, 9.5, 9.5)], 1.0),
    (q.ThreeStarsInSouth, [(12, 12.1, 7, 10), (11, 11.3, 8, 10.5), (10.4, 10.42, 9.5, 9.5)], 0.0),
    (q.ThreeStarsInSouth, [(12, 12.1, 7, 10), (11, 11.3, 8, 10.5), (10.4, 10.4, 8, 8)], 0.0),
    # two-candle body patterns (high and low anywhere valid where only open and close count)
    (q.Engulfing, [(10, 10, 9, 9), (9, 10.5, 9, 10.5)], 1.0),
    (q.Engulfing, [(10, 10, 9, 9), (9, 10, 9, 10)], 0.0),
    (q.Engulfing, [(9, 10, 9, 10), (10.5, 10.5, 8.5, 8.5)], -1.0),
    (q.Engulfing, [(9, 10, 8, 9), (8, 12, 7, 11)], 0.0),
    (q.Harami, [(10, 10, 8, 8), (8.5, 9.5, 8.5, 9.5)], 1.0),
    (q.Harami, [(10, 10, 8, 8), (8, 9.9, 8, 9.9)], 1.0),
    (q.Harami, [(10, 10, 8, 8), (8, 10, 8, 10)], 0.0),
    (q.Harami, [(10, 10, 8, 8), (9.5, 9.5, 8.5, 8.5)], 0.0),
    (q.Harami, [(8, 10, 8, 10), (9.5, 9.5, 8.5, 8.5)], -1.0),
    (q.Harami, [(10, 10, 8, 8), (9, 9, 9, 9)], 0.0),
    (q.HaramiCross, [(10, 10.5, 7.5, 8), (9, 9.5, 8.5, 9.05)], 1.0),
    (q.HaramiCross, [(8, 10.5, 7.5, 10), (9, 9.5, 8.5, 9.05)], -1.0),
    (q.HaramiCross, [(10, 10.5, 7.5, 8), (10, 10.5, 7.5, 10)], 1.0),  # body-less doji on the top edge
    (q.HaramiCross, [(10, 10.2, 9.8, 10.01), (10, 10.1, 9.9, 10)], 0.0),  # the first candle is a doji
    (q.HaramiCross, [(10, 10, 10, 10), (10, 11, 9, 10)], -1.0),  # no range: no doji, not falling
    # neck and line patterns
    (q.InNeck, [P_NECK, (18, 21.5, 17.5, 21)], -1.0),  # exactly a tenth of the body above the close
    (q.Thrusting, [P_NECK, (18, 21.5, 17.5, 21)], 0.0),
    (q.InNeck, [P_NECK, (18, 22.5, 17.5, 22)], 0.0),
    (q.Thrusting, [P_NECK, (18, 22.5, 17.5, 22)], -1.0),
    (q.InNeck, [P_NECK, (18, 25.5, 17.5, 25)], 0.0),  # exactly at the body's midpoint
    (q.Thrusting, [P_NECK, (18, 25.5, 17.5, 25)], 0.0),
    (q.InNeck, [P_NECK, (18, 20.5, 17.5, 20)], -1.0),
    (q.InNeck, [P_NECK, (19, 21.5, 18.5, 21)], 0.0),  # opens at the low, not below it
    (q.InNeck, [(30, 31, 11, 20), (10, 21.5, 9.5, 21)], -1.0),  # body exactly half the range
    (q.SeparatingLines, [(20, 20.5, 15, 16), (20.1, 24, 20.1, 23.9)], 1.0),
    (q.SeparatingLines, [(20, 25, 19.5, 24), (19.9, 19.9, 16, 16.1)], -1.0),
    (q.SeparatingLines, [(20, 20.5, 15, 16), (20.3, 24, 20.3, 23.9)], 0.0),
    (q.SeparatingLines, [(20, 20.5, 15, 16), (20.1, 24, 19.5, 23.9)], 0.0),
    (q.MatchingLow, [(12, 12.5, 9.5, 10), (11, 11.2, 9.8, 10.05)], 1.0),
    (q.MatchingLow, [(12, 12.5, 9.5, 10), (11, 11.2, 9.8, 10.2)], 0.0),
    (q.MatchingLow, [(12, 12.5, 9.5, 10), (10, 11.2, 9.8, 10.05)], 0.0),
    # kicking patterns
    (q.Kicking, [P_KICK, (21, 26, 21, 26)], 1.0),
    (q.KickingByLength, [P_KICK, (21, 26, 21, 26)], -1.0),  # equal bodies: the earlier candle decides
    (q.Kicking, [P_KICK, (21, 27, 21, 27)], 1.0),
    (q.KickingByLength, [P_KICK, (21, 27, 21, 27)], 1.0),
    (q.Kicking, [P_KICK, (21, 25, 21, 25)], 1.0),
    (q.KickingByLength, [P_KICK, (21, 25, 21, 25)], -1.0),
    (q.Kicking, [(15, 20, 15, 20), (14, 14, 8, 8)], -1.0),
    (q.KickingByLength, [(15, 20, 15, 20), (14, 14, 8, 8)], -1.0),
    (q.Kicking, [(15, 20, 15, 20), (14, 14, 9, 9)], -1.0),
    (q.KickingByLength, [(15, 20, 15, 20), (14, 14, 9, 9)], 1.0),
    (q.Kicking, [P_KICK, (20, 25, 20, 25)], 0.0),  # the low at the high: no gap
    (q.KickingByLength, [P_KICK, (20, 25, 20, 25)], 0.0),
    (q.Kicking, [(20, 20.3, 15, 15), (21, 26, 21, 26)], 0.0),
    (q.KickingByLength, [(20, 20.3, 15, 15), (21, 26, 21, 26)], 0.0),
    # modified hikkake, tristar, stick sandwich
    (q.HikkakeModified, HIKKAKE, 1.0),
    (q.HikkakeModified, [HIKKAKE[0], (7, 14, 6, 13.5), HIKKAKE[2], (8, 13.5, 7.5, 13)], -1.0),
    (q.HikkakeModified, [HIKKAKE[0], (13, 15, 6, 6.5)] + HIKKAKE[2:], 0.0),  # c2's high at c1's high
    (q.HikkakeModified, [HIKKAKE[0], (13, 14, 6, 7.6)] + HIKKAKE[2:], 1.0),  # close exactly on the band
    (q.HikkakeModified, HIKKAKE[:3] + [(12, 12.5, 7, 7)], 0.0),  # lower high, equal low
    (q.Tristar, TRI_TOP, -1.0),
    (q.Tristar, TRI_BOTTOM, 1.0),
    (q.Tristar, [TRI_TOP[0], (11, 11, 11, 11), TRI_TOP[2]], 0.0),
    (q.Tristar, [TRI_TOP[0], (11, 11.5, 10.5, 11.2), TRI_TOP[2]], 0.0),
    (q.StickSandwich, SANDWICH, 1.0),
    (q.StickSandwich, [SANDWICH[0], (10.5, 11.6, 10, 11.5), SANDWICH[2]], 0.0),
]


@pytest.mark.parametrize("cls,cs,code", EXAMPLES, ids=[f"{e[0].__name__}-{i}" for i, e in enumerate(EXAMPLES)])
def test_worked_examples(cls, cs, code):
    obj = cls()
    outs = [obj.update(c6(*c)) for c in cs]
    n = n_of(cls)
    assert outs[: n - 1] == [None] * (n - 1)
    assert outs[-1] == code and type(outs[-1]) is float
    assert_rows(cls().batch(*columns([c6(*c) for c in cs])), outs)


# ---------------------------------------------------------------- against the references


def near_examples(cls, rnd, count):
    """The class's worked examples with every price moved a few steps and
    snapped to a coarse binary grid (so that sums and tenths of ranges are
    often exact): patterns that just hold and just fail, side by side."""
    out = []
    for _ in range(count):
        for k, cs, _ in EXAMPLES:
            if k is not cls:
                continue
            g = rnd.choice((0.25, 0.5, 1.0))
            for c in cs:
                o, h, lo, cl = (round((v + rnd.randint(-2, 2) * g) / g) * g for v in c)
                out.append(c6(o, max(o, h, lo, cl), min(o, h, lo, cl), cl))
    return out


def grid_sequence(cls, n, seed):
    """Consecutive candles from small grids (equal prices, touching bodies and
    exact fractions of ranges turn up often), then the worked examples and
    candles near them, so that every code and most bounds are met."""
    rnd = random.Random(seed)
    small = grid_candles(6) + grid_candles(8, 0.5, 2.0) + grid_candles(4, 1.0, 3.0)
    seq = [rnd.choice(small) for _ in range(n)]
    for _, cs, _ in EXAMPLES:
        seq += [c6(*c) for c in cs]
    return seq + near_examples(cls, rnd, 4000)


@pytest.mark.parametrize("cls,ref,codes", RULES, ids=lambda v: getattr(v, "__name__", None))
def test_rules_against_reference(cls, ref, codes):
    n = n_of(cls)
    seq = grid_sequence(cls, 40000, seed=sum(map(ord, cls.__name__)))
    want = [None] * (n - 1) + [ref(*seq[i - n + 1 : i + 1]) for i in range(n - 1, len(seq))]
    assert set(want[n - 1 :]) == codes
    assert_rows(cls().batch(*columns(seq)), want)
    obj = cls()
    assert_rows([obj.update(c) for c in seq[:3000]], want[:3000])
    walk = candles(3000, seed=5)
    want = [None] * (n - 1) + [ref(*walk[i - n + 1 : i + 1]) for i in range(n - 1, len(walk))]
    assert_rows(cls().batch(*columns(walk)), want)


# ---------------------------------------------------------------- the window


@pytest.mark.parametrize("cls", ALL, ids=lambda c: c.__name__)
def test_window_readiness_and_reset(cls):
    n = n_of(cls)
    xs = candles(12, seed=3)
    obj = cls()
    for c in xs[: n - 1]:
        assert obj.update(c) is None and obj.is_ready() is False
    assert type(obj.update(xs[n - 1])) is float and obj.is_ready() is True  # ready even on 0.0
    # reset forgets the candles: N-1 more are needed before the next code
    obj.reset()
    assert obj.is_ready() is False and obj.warmup_period() == n
    for c in xs[n : 2 * n - 1]:
        assert obj.update(c) is None and obj.is_ready() is False
    assert type(obj.update(xs[2 * n - 1])) is float
    # a batch continuing from N-1 updates gives a code on its first row
    obj.reset()
    for c in xs[: n - 1]:
        obj.update(c)
    out = obj.batch(*columns(xs[n - 1 :]))
    assert not math.isnan(out[0])
    assert_rows(out, cls().batch(*columns(xs))[n - 1 :])


def test_fifth_candle_judged_on_the_last_four():
    """The modified hikkake keeps no setup: a candle after the breakout is
    judged on the last four candles only."""
    obj = q.HikkakeModified()
    outs = [obj.update(c6(*c)) for c in HIKKAKE + [(7, 8, 6, 7.5)]]
    assert outs == [None, None, None, 1.0, 0.0]
    # the same breakout again after other candles is judged afresh
    for c in [(1, 2, 0, 1), (10, 11, 9, 10)] + HIKKAKE:
        last = obj.update(c6(*c))
    assert last == 1.0


def test_three_candle_batch_rows_and_split():
    for cls in ALL:
        n = n_of(cls)
        xs = candles(400, seed=9)
        whole = cls().batch(*columns(xs))
        assert all(math.isnan(v) for v in whole[: n - 1]) and not any(math.isnan(v) for v in whole[n - 1 :])
        split = cls()
        parts = list(split.batch(*columns(xs[:1]))) + list(split.batch(*columns(xs[1:250])))
        parts += list(split.batch(*columns(xs[250:])))
        assert_rows(parts, whole)


def test_failing_row_keeps_the_rows_before_it():
    cols = columns([c6(*c) for c in MORNING])
    cols[1][2], cols[2][2] = 1.0, 2.0  # third row: high below low
    obj = q.MorningEveningStar()
    with pytest.raises(ValueError, match="^invalid candle: high must be >= low$"):
        obj.batch(*cols)
    assert obj.is_ready() is False
    assert obj.update(c6(*MORNING[2])) == 1.0  # the first two rows are held


def test_extreme_prices_give_codes():
    """Bodies, ranges and thresholds that overflow still give one of the codes."""
    big = 1.7976931348623157e308
    cs = [c6(-big, big, -big, big), c6(big, big, -big, -big), c6(0, big, -big, 0), c6(big, big, big, big),
          c6(-big, -big, -big, -big), c6(1e308, big, -1e308, -1e308), c6(-5e-324, 5e-324, -5e-324, 5e-324),
          c6(-1e308, 1e308, -big, 1e308)]
    seq = [a for a in cs for _ in range(3)] + cs[::-1] + cs + cs[::2] + cs[1::2]
    for cls, ref, _ in RULES:
        n = n_of(cls)
        obj = cls()
        outs = [obj.update(c) for c in seq]
        assert set(outs[n - 1 :]) <= {1.0, -1.0, 0.0}
        assert outs[n - 1 :] == [ref(*seq[i - n + 1 : i + 1]) for i in range(n - 1, len(seq))], cls.__name__
        assert_rows(cls().batch(*columns(seq)), outs)


@pytest.mark.parametrize("bad", [0, 1, 1023, 1024, 2047, 2600, 2999])
@pytest.mark.parametrize("fault,message", [
    ((O, math.inf), "open, high, low, close must all be finite"),
    ((C, math.nan), "open, high, low, close must all be finite"),
    ((L, 1e9), "high must be >= low"),
    ((O, 1e6), "high must be >= open and >= close"),
    ((C, -1e6), "low must be <= open and <= close"),
])
def test_failing_row_in_a_long_batch(bad, fault, message):
    """Rows are checked in blocks: wherever the bad row lies, the rows before
    it are applied, it and the rows after it are not, and the message is the
    first failing check's."""
    xs = [c6(*c) for c in SOLDIERS] * 1000
    cols = columns(xs)
    cols[fault[0]][bad] = fault[1]
    obj = q.ThreeSoldiersOrCrows()
    with pytest.raises(ValueError) as info:
        obj.batch(*cols)
    assert str(info.value) == "invalid candle: " + message
    more = columns(candles(20, seed=2) + [c6(*c) for c in SOLDIERS])
    want = q.ThreeSoldiersOrCrows()
    want.batch(*columns(xs[:bad]))
    assert obj.is_ready() is want.is_ready()
    assert_rows(obj.batch(*more), want.batch(*more))
