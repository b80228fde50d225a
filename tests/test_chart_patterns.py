"""Swing patterns: the worked examples and rule cases as tables of pivots,
every class against a plain-Python reference of the swing tracker and the
rules on volatile random bars, and the tracker's frame rules."""

import math
import random
import sys

import pytest

import quorix as q

TINY = sys.float_info.min  # the smallest positive normal double


def bar(high, low=None):
    """A candle from (high, low), opening and closing at its low."""
    low = high if low is None else low
    return (float(low), float(high), float(low), float(low), 0.0, 0)


def run(cls, bars):
    obj = cls()
    return [obj.update(b) for b in bars]


def columns(bars):
    return [[b[k] for b in bars] for k in range(4)]


def pivot_bars(pivots):
    """Flat bars that confirm the given pivot prices in turn (each differs from
    the last by at least 5% the right way), then one bar that confirms the last.
    Tracking starts upward, so a sequence starting with a swing low is led by a
    higher swing high."""
    ps = list(pivots)
    if ps[1] > ps[0]:
        ps.insert(0, ps[0] * 1.5)
    bars = [bar(p) for p in ps]
    last_is_high = (len(ps) % 2) == 1
    bars.append(bar(ps[-1] * (0.9 if last_is_high else 1.1)))
    return bars


# ---------------------------------------------------------------- reference
# Written from the rules' text: thresholds (1 - f) x extreme and (f + 1) x extreme,
# ratios as absolute quotients, closed windows, strict orderings.


class Tracker:
    def __init__(self, n, f=0.05):
        self.n, self.f = n, f
        self.started, self.dir, self.ext, self.piv = False, 1.0, 0.0, []

    def update(self, h, lo):
        if not self.started:
            self.started, self.dir, self.ext = True, 1.0, h
            return False
        if self.dir > 0:
            if h > self.ext:
                self.ext = h
                return False
            if lo <= (1.0 - self.f) * self.ext:
                self.piv = (self.piv + [(self.ext, 1.0)])[-self.n:]
                self.dir, self.ext = -1.0, lo
                return True
            return False
        if lo < self.ext:
            self.ext = lo
            return False
        if h >= (self.f + 1.0) * self.ext:
            self.piv = (self.piv + [(self.ext, -1.0)])[-self.n:]
            self.dir, self.ext = 1.0, h
            return True
        return False


def eq(a, b, tol):
    m = max(abs(a), abs(b), TINY)
    return abs(a - b) <= m * tol


def within(r, lo, hi):
    return lo <= r <= hi


def div(a, b):
    if b == 0:
        return math.nan if a == 0 else math.inf
    return abs(a / b)


def signed(holds, kind):
    return (1.0 if kind < 0 else -1.0) if holds else 0.0


def harmonic(w1, w2, w3, w4):
    def rule(p):
        x, a, b, c, d = (v for v, _ in p)
        ok = (within(div(b - a, a - x), *w1) and within(div(c - b, b - a), *w2) and
              within(div(d - c, c - b), *w3) and within(div(d - a, a - x), *w4))
        return signed(ok, p[4][1])
    return rule


def cypher(p):
    x, a, b, c, d = (v for v, _ in p)
    ok = (within(div(b - a, a - x), 0.382, 0.618) and within(div(c - x, a - x), 1.272, 1.414) and
          within(div(d - c, c - x), 0.74, 0.83))
    return signed(ok, p[4][1])


def abcd(p):
    a, b, c, d = (v for v, _ in p)
    ab, bc, cd = abs(b - a), abs(c - b), abs(d - c)
    ok = within(div(bc, ab), 0.382, 0.886) and within(div(cd, bc), 1.13, 2.618) and eq(ab, cd, 0.1)
    return signed(ok, p[3][1])


def three_drives(p):
    v = [x for x, _ in p]
    c0, d1, c1, d2, c2, d3 = (abs(v[i + 1] - v[i]) for i in range(6))
    ok = (all(within(div(d, c), 1.13, 1.75) for d, c in ((d1, c0), (d2, c1), (d3, c2)))
          and eq(d1, d2, 0.2) and eq(d2, d3, 0.2) and eq(c0, c1, 0.3) and eq(c1, c2, 0.3))
    return signed(ok, p[6][1])


def double(p):
    return signed(eq(p[0][0], p[2][0], 0.03), p[2][1])


def triple(p):
    return signed(eq(p[0][0], p[2][0], 0.03) and eq(p[2][0], p[4][0], 0.03), p[4][1])


def rectangle(p):
    return signed(eq(p[0][0], p[2][0], 0.03) and eq(p[1][0], p[3][0], 0.03), p[3][1])


def head_shoulders(p):
    v = [x for x, _ in p]
    top = p[4][1] > 0
    beyond = (v[2] > v[0] and v[2] > v[4]) if top else (v[2] < v[0] and v[2] < v[4])
    return signed(eq(v[0], v[4], 0.03) and eq(v[1], v[3], 0.03) and beyond, p[4][1])


def cup(p):
    v = [x for x, _ in p]
    inside = (v[1] < v[3] < v[2]) if p[3][1] < 0 else (v[2] < v[3] < v[1])
    return signed(eq(v[0], v[2], 0.03) and inside, p[3][1])


def highs_lows(p):
    v = [x for x, _ in p]
    return (v[1], v[3], v[0], v[2]) if p[3][1] > 0 else (v[0], v[2], v[1], v[3])


def triangle(p):
    h1, h2, l1, l2 = highs_lows(p)
    flat_top, flat_bottom = eq(h1, h2, 0.03), eq(l1, l2, 0.03)
    rising, falling = l2 > l1 * 1.03, h2 < 0.97 * h1
    if flat_top and rising:
        return 1.0
    if falling and flat_bottom:
        return -1.0
    return signed(falling and rising, p[3][1])


def wedge(p):
    h1, h2, l1, l2 = highs_lows(p)
    dh, dl = h2 - h1, l2 - l1
    if dh > 0 and dl > 0 and dl > dh:
        return -1.0
    if dh < 0 and dl < 0 and dh < dl:
        return 1.0
    return 0.0


def flag(p):
    pole = p[1][0] - p[0][0]
    if pole == 0 or not 0.5 * abs(pole) > abs(p[2][0] - p[1][0]):
        return 0.0
    return 1.0 if p[1][1] > 0 else -1.0


REFERENCE = {
    q.Gartley: (5, harmonic((0.55, 0.70), (0.382, 0.886), (1.13, 1.618), (0.74, 0.84))),
    q.Bat: (5, harmonic((0.382, 0.5), (0.382, 0.886), (1.618, 2.618), (0.84, 0.93))),
    q.Butterfly: (5, harmonic((0.74, 0.84), (0.382, 0.886), (1.618, 2.618), (1.27, 1.618))),
    q.Crab: (5, harmonic((0.382, 0.618), (0.382, 0.886), (2.24, 3.618), (1.55, 1.65))),
    q.Shark: (5, harmonic((1.13, 1.618), (1.618, 2.24), (0.382, 0.886), (0.886, 1.13))),
    q.Cypher: (5, cypher),
    q.Abcd: (4, abcd),
    q.ThreeDrives: (7, three_drives),
    q.DoubleTopBottom: (3, double),
    q.TripleTopBottom: (5, triple),
    q.RectangleRange: (4, rectangle),
    q.HeadAndShoulders: (5, head_shoulders),
    q.CupAndHandle: (4, cup),
    q.Triangle: (4, triangle),
    q.Wedge: (4, wedge),
    q.FlagPennant: (3, flag),
}


def reference(cls, bars):
    n, rule = REFERENCE[cls]
    t, out = Tracker(n), []
    for b in bars:
        confirmed = t.update(b[1], b[2])
        if len(t.piv) < n:
            out.append(None)
        else:
            out.append(rule(t.piv) if confirmed else 0.0)
    return out


def swing_bars(n, seed, pivot_grid=None):
    """Bars of a walk with 4% steps, so that a 5% reversal comes often; on a
    grid of whole numbers (pivot_grid) the patterns' equalities are met often."""
    rnd = random.Random(seed)
    out, p = [], 100.0
    for _ in range(n):
        p = max(10.0, p * (1.0 + rnd.gauss(0.0, 0.04)))
        h, lo = p * (1.0 + abs(rnd.gauss(0.0, 0.01))), p * (1.0 - abs(rnd.gauss(0.0, 0.01)))
        if pivot_grid:
            h, lo = math.ceil(h / pivot_grid) * pivot_grid, math.floor(lo / pivot_grid) * pivot_grid
        out.append(bar(h, lo))
    return out


@pytest.mark.parametrize("cls", list(REFERENCE), ids=lambda c: c.__name__)
def test_against_reference(cls):
    signals = 0
    for seed, grid in ((1, None), (2, 1.0), (3, 5.0), (4, 2.0)):
        bars = swing_bars(3000, seed, grid)
        got = run(cls, bars)
        assert got == reference(cls, bars), seed
        signals += sum(1 for v in got if v)
        obj = cls()
        assert [None if math.isnan(v) else v for v in obj.batch(*columns(bars))] == got
    assert signals > 0 or cls is q.Crab


# ---------------------------------------------------------------- worked examples

GARTLEY_BEAR = [(200, 195), (150, 100), (161.8, 150), (140, 130.9), (178.6, 140), (170, 160)]
GARTLEY_BULL = [(100, 99), (90, 50), (150, 60), (120, 88.2), (119.1, 100), (110, 71.4), (80, 75)]
CYPHER_BEAR = [(200, 195), (150, 100), (150, 140), (120, 70), (172, 100), (160, 150)]
ABCD = [(200, 195), (150, 100), (161.8, 150), (140, 61.8), (70, 65)]
DRIVES = [(120, 118), (110, 100), (127.2, 110), (120, 107.2), (134.4, 115), (125, 114.4), (141.6, 120), (135, 130)]
HARMONIC = (q.Gartley, q.Bat, q.Butterfly, q.Crab, q.Shark, q.Cypher)

N5 = [None] * 5

EXAMPLES = [
    (q.Gartley, GARTLEY_BEAR, N5 + [-1.0]),
    (q.Gartley, GARTLEY_BULL, N5 + [0.0, 1.0]),
    (q.Cypher, CYPHER_BEAR, N5 + [-1.0]),
    (q.Gartley, CYPHER_BEAR, N5 + [0.0]),
    (q.Abcd, ABCD, [None] * 4 + [1.0]),
    (q.Abcd, ABCD[:3] + [(140, 50.8), (70, 65)], [None] * 4 + [1.0]),
    (q.Abcd, ABCD[:3] + [(140, 49.8), (70, 65)], [None] * 4 + [0.0]),
    (q.ThreeDrives, DRIVES, [None] * 7 + [-1.0]),
    (q.ThreeDrives, DRIVES[:6] + [(148.9, 120), (140, 135)], [None] * 7 + [0.0]),
] + [(cls, GARTLEY_BEAR, N5 + [0.0]) for cls in HARMONIC if cls is not q.Gartley]


@pytest.mark.parametrize("cls,bars,expected", EXAMPLES, ids=lambda v: getattr(v, "__name__", None))
def test_worked_examples(cls, bars, expected):
    bars = [bar(h, lo) for h, lo in bars]
    assert run(cls, bars) == expected
    obj = cls()
    got = list(obj.batch(*columns(bars)))
    assert [None if math.isnan(v) else v for v in got] == expected
    assert obj.is_ready() is (expected[-1] is not None)
    obj.reset()
    assert [obj.update(b) for b in bars] == expected


# ---------------------------------------------------------------- rules on given pivots
# The pivots P1 ... PN, oldest first; the value on the bar that confirms PN.

PIVOT_CASES = [
    (q.DoubleTopBottom, [200, 150, 194], -1.0),
    (q.DoubleTopBottom, [200, 150, 193.9], 0.0),
    (q.DoubleTopBottom, [50, 80, 48.5], 1.0),
    (q.TripleTopBottom, [100, 80, 103, 80, 106], -1.0),
    (q.TripleTopBottom, [100, 80, 106, 80, 100], 0.0),
    (q.RectangleRange, [100, 120, 101, 119], -1.0),
    (q.RectangleRange, [100, 120, 103.2, 119], 0.0),
    (q.HeadAndShoulders, [100, 90, 120, 92, 103], -1.0),
    (q.HeadAndShoulders, [100, 90, 120, 93, 103], 0.0),
    (q.HeadAndShoulders, [100, 90, 120, 92, 120], 0.0),
    (q.HeadAndShoulders, [50, 60, 40, 61, 51], 1.0),
    (q.HeadAndShoulders, [50, 60, 50, 61, 51], 0.0),
    (q.CupAndHandle, [100, 80, 102, 90], 1.0),
    (q.CupAndHandle, [100, 80, 102, 80], 0.0),
    (q.CupAndHandle, [100, 80, 102, 79], 0.0),
    (q.CupAndHandle, [50, 70, 51, 60], -1.0),
    (q.Triangle, [100, 120, 104, 119], 1.0),
    (q.Triangle, [120, 100, 115, 101], -1.0),
    (q.Triangle, [100, 120, 104, 115], -1.0),
    (q.Triangle, [120, 100, 115, 104], 1.0),
    (q.Triangle, [120, 100, 115, 103.05], -1.0),
    (q.Triangle, [100, 120, 103, 118], 0.0),
    (q.Wedge, [100, 120, 106, 122], -1.0),
    (q.Wedge, [100, 120, 96, 110], 1.0),
    (q.Wedge, [100, 120, 105, 125], 0.0),
    (q.FlagPennant, [100, 120, 111], 1.0),
    (q.FlagPennant, [100, 120, 110], 0.0),
    (q.FlagPennant, [120, 100, 109], -1.0),
    # A ratio on a window bound passes: Bat's AB/XA is exactly 0.5.
    (q.Bat, [200, 100, 150, 120, 190], -1.0),
    (q.Crab, [200, 100, 150, 106, 260], -1.0),
    (q.Crab, [200, 100, 150, 106, 270], 0.0),
]


@pytest.mark.parametrize("cls,pivots,expected", PIVOT_CASES, ids=lambda v: getattr(v, "__name__", None))
def test_rules_on_pivots(cls, pivots, expected):
    bars = pivot_bars(pivots)
    out = run(cls, bars)
    assert out[-1] == expected
    assert reference(cls, bars)[-1] == expected
    # The next bar confirms nothing: 0.0 though the pivots still match.
    obj = cls()
    for b in bars:
        obj.update(b)
    assert obj.update(bars[-1]) == 0.0


ZERO_RUNS = {
    q.DoubleTopBottom: [None] * 3 + [-1.0, 1.0, -1.0, 1.0],
    q.TripleTopBottom: [None] * 5 + [-1.0, 1.0, -1.0, 1.0],
    q.RectangleRange: [None] * 4 + [1.0, -1.0, 1.0, -1.0],
}


@pytest.mark.parametrize("cls", list(REFERENCE), ids=lambda c: c.__name__)
def test_zero_prices(cls):
    # Every bar after the first confirms a pivot and every pivot is 0.0.
    n = REFERENCE[cls][0]
    expected = ZERO_RUNS.get(cls, [None] * n + [0.0] * 4)
    assert run(cls, [bar(0.0)] * len(expected)) == expected


def test_tracker_thresholds_reach_the_signal():
    # A double top whose confirming low sits on the threshold, or just above it.
    base = [bar(200), bar(150), bar(194)]
    assert run(q.DoubleTopBottom, base + [bar(190, 0.95 * 194)])[-1] == -1.0
    assert run(q.DoubleTopBottom, base + [bar(190, 184.31)])[-1] is None
    # (1 - 0.05) x 3 = 2.8499999999999996: a low of 2.85 does not confirm the high of 3.
    assert run(q.FlagPennant, [bar(3, 3), bar(2.9, 2.85)]) == [None, None]


def test_failing_row_keeps_earlier_rows():
    bars = [bar(h, lo) for h, lo in GARTLEY_BEAR]
    obj = q.Gartley()
    cols = columns(bars)
    cols[1][5] = 150.0  # high below low on the sixth row
    with pytest.raises(ValueError, match=r"^invalid candle: high must be >= low$"):
        obj.batch(*cols)
    assert obj.update(bars[5]) == -1.0
