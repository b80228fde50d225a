"""One-candle level calculators (DeMark pivots, TD range projection, floor
pivots) and the TD bar patterns: every class against an independent
plain-Python reference over candles with many ties, the worked examples and
edge cases as tables, and the rules particular to each class."""

import math
import random

import pytest

import quorix as q
from contract import assert_rows, candles, update_rows as updates

NAN, INF = math.nan, math.inf
HALF_MAX = 8.988465674311579e307


def grid_candles(n, seed):
    """Candles on a whole-number grid around a walk: equal opens, closes,
    highs and lows between neighbours are common; some flat candles."""
    rnd = random.Random(seed)
    out, c = [], 50.0
    for i in range(n):
        o = c + rnd.choice((-2.0, -1.0, 0.0, 0.0, 1.0, 2.0))
        c = o + rnd.choice((-3.0, -1.0, 0.0, 1.0, 3.0))
        if i % 29 == 0:
            out.append((o, o, o, o, 0.0, 0))
            c = o
            continue
        h = max(o, c) + rnd.choice((0.0, 0.0, 1.0, 2.0))
        lo = min(o, c) - rnd.choice((0.0, 0.0, 1.0, 2.0))
        out.append((o, h, lo, c, float(rnd.randint(0, 9)), 0))
    return out


DATA = grid_candles(2000, 3) + candles(300, seed=13) + [(1e308, 1.5e308, -1.5e308, -1e308, 0.0, 0)]


def hlc(h, lo, c):
    return (c, h, lo, c, 0.0, 0)


def ohlc(o, h, lo, c):
    return (o, h, lo, c, 0.0, 0)


def columns(cs, names):
    k = {"open": 0, "high": 1, "low": 2, "close": 3}
    return [[c[k[n]] for c in cs] for n in names]


# ---------------------------------------------------------------- references
# Written from the formulas alone; Python floats round every operation on its own.


def midpoint(a, b):
    if abs(a) <= HALF_MAX and abs(b) <= HALF_MAX:
        return (a + b) * 0.5
    return a * 0.5 + b * 0.5


def x_value(o, h, lo, c):
    if c < o:
        return c + ((lo + lo) + h)
    if c > o:
        return c + ((h + h) + lo)
    return (c + c) + (h + lo)


def ref_demark(o, h, lo, c):
    x = x_value(o, h, lo, c)
    return (x * 0.25, x * 0.5 - lo, x * 0.5 - h)


def ref_projection(o, h, lo, c):
    x = x_value(o, h, lo, c)
    return (x * 0.5 - lo, x * 0.5 - h)


def ref_classic(o, h, lo, c):
    pp = ((h + lo) + c) / 3
    return (pp, (pp + pp) - lo, (h - lo) + pp, ((pp - lo) + (pp - lo)) + h, (pp + pp) - h, pp - (h - lo),
            lo - ((h - pp) + (h - pp)))


def ref_camarilla(o, h, lo, c):
    r = (h - lo) * 1.1
    return (((h + lo) + c) / 3, c + r / 12, c + r / 6, c + r * 0.25, c + r * 0.5, c - r / 12, c - r / 6,
            c - r * 0.25, c - r * 0.5)


def ref_fibonacci(o, h, lo, c):
    pp, d = ((h + lo) + c) / 3, h - lo
    return (pp, 0.382 * d + pp, 0.618 * d + pp, d + pp, pp - 0.382 * d, pp - 0.618 * d, pp - d)


def ref_woodie(o, h, lo, c):
    pp = ((c + c) + (h + lo)) * 0.25
    return (pp, (pp + pp) - lo, (h - lo) + pp, (pp + pp) - h, pp - (h - lo))


def ref_cpr(o, h, lo, c):
    pivot = ((h + lo) + c) / 3
    m = midpoint(h, lo)
    t = (pivot + pivot) - m
    return (pivot, max(t, m), min(t, m))


LEVELS = [
    (q.DemarkPivots, ref_demark, ("open", "high", "low", "close")),
    (q.TDRangeProjection, ref_projection, ("open", "high", "low", "close")),
    (q.ClassicPivots, ref_classic, ("high", "low", "close")),
    (q.Camarilla, ref_camarilla, ("high", "low", "close")),
    (q.FibonacciPivots, ref_fibonacci, ("high", "low", "close")),
    (q.WoodiePivots, ref_woodie, ("high", "low", "close")),
    (q.CentralPivotRange, ref_cpr, ("high", "low", "close")),
]


@pytest.mark.parametrize("cls, ref, cols", LEVELS, ids=[c.__name__ for c, _, _ in LEVELS])
def test_levels_against_reference(cls, ref, cols):
    # batch rows open at the close when there is no open column
    rows = DATA if "open" in cols else [hlc(h, lo, c) for _, h, lo, c, _, _ in DATA]
    want = [ref(*x[:4]) for x in rows]
    assert_rows(updates(cls(), rows), want)
    assert_rows(cls().batch(*columns(rows, cols)), want)


LEVEL_EXAMPLES = [
    # (class, (open, high, low, close), levels; None: not fixed by the example)
    (q.ClassicPivots, (105, 110, 100, 105), (105, 110, 115, 120, 100, 95, 90)),
    (q.WoodiePivots, (105, 110, 100, 105), (105, 110, 115, 100, 95)),
    (q.Camarilla, (105, 110, 100, 105), (105, None, None, 107.75, 110.5, None, None, 102.25, 99.5)),
    (q.FibonacciPivots, (105, 110, 100, 105), (105, None, None, 115, None, None, 95)),
    (q.CentralPivotRange, (105, 110, 100, 105), (105, 105, 105)),
    (q.CentralPivotRange, (108, 110, 100, 108), (106, 107, 105)),
    (q.CentralPivotRange, (102, 110, 100, 102), (104, 105, 103)),  # the midpoint becomes tc
    (q.DemarkPivots, (102, 110, 100, 108), (107, 114, 104)),  # up bar: X = 428
    (q.TDRangeProjection, (102, 110, 100, 108), (114, 104)),
    (q.DemarkPivots, (108, 110, 100, 102), (103, 106, 96)),  # down bar: X = 412
    (q.TDRangeProjection, (108, 110, 100, 102), (106, 96)),
    (q.DemarkPivots, (105, 110, 100, 105), (105, 110, 100)),  # open = close: X = 420
    (q.TDRangeProjection, (105, 110, 100, 105), (110, 100)),
] + [(cls, (10, 10, 10, 10), (10,) * k) for cls, k in ((q.ClassicPivots, 7), (q.Camarilla, 9), (q.FibonacciPivots, 7),
                                                       (q.WoodiePivots, 5), (q.CentralPivotRange, 3),
                                                       (q.DemarkPivots, 3), (q.TDRangeProjection, 2))]


@pytest.mark.parametrize("cls, candle, want", LEVEL_EXAMPLES)
def test_level_examples(cls, candle, want):
    got = cls().update(ohlc(*candle))
    assert len(got) == len(want)
    assert all(w is None or g == w for g, w in zip(got, want)), got


def test_projection_is_the_pivots_r1_and_s1():
    for x in DATA:
        _, r1, s1 = q.DemarkPivots().update(x)
        assert q.TDRangeProjection().update(x) == (r1, s1)


@pytest.mark.parametrize("cls", [c for c, _, _ in LEVELS])
def test_levels_ready_flag(cls):
    obj = cls()
    assert obj.is_ready() is False and obj.warmup_period() == 1
    first = obj.update(DATA[0])
    assert obj.is_ready() is True
    obj.reset()
    assert obj.is_ready() is False
    assert obj.update(DATA[0]) == first  # the flag never moves a level
    # An empty batch leaves the flag; a batch failing on its third row keeps what rows 1 and 2 set.
    fresh = cls()
    cols = ("open", "high", "low", "close") if cls in (q.DemarkPivots, q.TDRangeProjection) else ("high", "low", "close")
    fresh.batch(*[[] for _ in cols])
    assert fresh.is_ready() is False
    data = columns(DATA[:5], cols)
    data[cols.index("high")][2] = NAN
    with pytest.raises(ValueError, match="^invalid candle: open, high, low, close must all be finite$"):
        fresh.batch(*data)
    assert fresh.is_ready() is True


def test_levels_batch_reads_no_open_where_it_takes_none():
    # The close is checked against the row's high and low only.
    with pytest.raises(ValueError, match=r"^invalid candle: high must be >= open and >= close$"):
        q.ClassicPivots().batch([110.0], [100.0], [111.0])
    with pytest.raises(ValueError, match=r"^invalid candle: high must be >= open and >= close$"):
        q.DemarkPivots().batch([111.0], [110.0], [100.0], [105.0])
    # update checks the whole candle, open and volume included.
    for bad, text in (((111, 110, 100, 105, 0, 0), "high must be >= open and >= close"),
                      ((105, 110, 100, 105, -1, 0), "volume must be non-negative")):
        with pytest.raises(ValueError, match=f"^invalid candle: {text}$"):
            q.ClassicPivots().update(bad)


# ---------------------------------------------------------------- bar patterns


def sig(up, down):
    return 1.0 if up else -1.0 if down else 0.0


def clop(n, p):
    (o, _, _, c), (o1, _, _, c1) = n, p
    return sig(o < o1 and o < c1 and c > o1 and c > c1, o > o1 and o > c1 and c < o1 and c < c1)


def clopwin(n, p):
    (o, _, _, c), (o1, _, _, c1) = n, p
    inside = min(o1, c1) <= o <= max(o1, c1) and min(o1, c1) <= c <= max(o1, c1)
    return sig(inside and c >= o, inside and c < o)


def camouflage(n, p):
    (o, h, lo, c), (_, h1, l1, c1) = n, p
    return sig(c < c1 and c > o and lo < l1, c > c1 and c < o and h > h1)


def propulsion(n, p):
    (o, _, _, c), (_, h1, l1, c1) = n, p
    return sig(o >= c1 and c > h1, o <= c1 and c < l1)


def opening(n, p):
    (o, h, lo, _), (_, h1, l1, _) = n, p
    return sig(o < l1 and h > l1, o > h1 and lo < h1)


def trap(n, p, p2):
    inside = p[1] < p2[1] and p[2] > p2[2]
    return sig(inside and n[3] > p[1], inside and n[3] < p[2])


def differential(n, p, p2):
    _, h, lo, c = n
    _, h1, l1, c1 = p
    c2 = p2[3]
    bp, sp = c - min(lo, c1), max(h, c1) - c
    bp1, sp1 = c1 - min(l1, c2), max(h1, c2) - c1
    return sig(c2 > c1 > c and bp > bp1 and sp < sp1, c2 < c1 < c and bp < bp1 and sp > sp1)


PATTERNS = [
    (q.TDClop, clop), (q.TDClopwin, clopwin), (q.TDCamouflage, camouflage), (q.TDPropulsion, propulsion),
    (q.TDOpen, opening), (q.TDTrap, trap), (q.TDDifferential, differential),
]


def ref_pattern(rule, cs):
    k = rule.__code__.co_argcount
    return [None if i < k - 1 else rule(*[cs[i - j][:4] for j in range(k)]) for i in range(len(cs))]


@pytest.mark.parametrize("cls, rule", PATTERNS, ids=[c.__name__ for c, _ in PATTERNS])
def test_patterns_against_reference(cls, rule):
    want = ref_pattern(rule, DATA)
    assert updates(cls(), DATA) == want
    # Both directions and no signal all occur in the data.
    assert {1.0, -1.0, 0.0} <= set(want[2:])


def test_differential_batch_opens_at_the_close():
    cs = [hlc(h, lo, c) for _, h, lo, c, _, _ in DATA]
    want = ref_pattern(differential, cs)
    assert_rows(q.TDDifferential().batch(*columns(cs, ("high", "low", "close"))), want)
    # Any close within the row's range is accepted; above the high is not.
    q.TDDifferential().batch([10.0, 10.0], [5.0, 5.0], [5.0, 10.0])
    with pytest.raises(ValueError, match=r"^invalid candle: high must be >= open and >= close$"):
        q.TDDifferential().batch([10.0], [5.0], [10.5])


PATTERN_EXAMPLES = [
    # (class, candles as (open, high, low, close), output of the last)
    (q.TDClop, [(10, 12, 8, 11), (11, 13, 8, 12)], 0.0),  # open not below the previous open
    (q.TDClop, [(10, 12, 8, 11), (9, 13, 8, 12)], 1.0),
    (q.TDClop, [(10, 12, 8, 11), (9, 13, 8, 10)], 0.0),  # close equal to the previous open: strict
    (q.TDClopwin, [(10, 12, 8, 11), (11, 12, 9, 10)], -1.0),  # the same body, reversed
    (q.TDClopwin, [(10, 12, 8, 11), (10, 12, 9, 11)], 1.0),  # the same body, c >= o
    (q.TDClopwin, [(10, 12, 8, 11), (10.5, 12, 9, 10.5)], 1.0),  # open = close inside the body
    (q.TDClopwin, [(10, 12, 8, 10), (10, 12, 9, 10)], 1.0),  # a zero-height body admits only itself
    (q.TDClopwin, [(10, 12, 8, 10), (10, 12, 9, 10.5)], 0.0),
    (q.TDPropulsion, [(10, 12, 8, 11), (11, 13, 10, 12.5)], 1.0),  # open at the previous close: both sides
    (q.TDPropulsion, [(10, 12, 8, 11), (11, 13, 7, 7.5)], -1.0),
    (q.TDPropulsion, [(10, 12, 8, 11), (11, 13, 10, 12)], 0.0),  # the close must pass the high strictly
    (q.TDOpen, [(10, 12, 8, 11), (8, 9, 7, 8.5)], 0.0),  # open equal to the previous low
    (q.TDOpen, [(10, 12, 8, 11), (7, 8, 6, 7.5)], 0.0),  # high only reaching the previous low
    (q.TDOpen, [(10, 12, 8, 11), (7, 9, 6, 8.5)], 1.0),
    (q.TDOpen, [(10, 12, 8, 11), (13, 14, 11, 12)], -1.0),
    (q.TDCamouflage, [(10, 12, 8, 11), (9, 12, 7, 10)], 1.0),
    (q.TDCamouflage, [(10, 12, 8, 11), (13, 13, 11, 12)], -1.0),
    (q.TDCamouflage, [(10, 12, 8, 11), (11.8, 12, 11, 11.5)], 0.0),  # high not above the previous high
    (q.TDTrap, [(10, 12, 8, 11), (10, 12, 9, 11), (11, 13, 10, 12.5)], 0.0),  # equal highs: not inside
    (q.TDTrap, [(10, 12, 8, 11), (10, 11, 9, 10), (11, 13, 10, 12.5)], 1.0),
    (q.TDTrap, [(10, 12, 8, 11), (10, 11, 9, 10), (9, 10, 7, 8)], -1.0),
    (q.TDDifferential, [(10, 12, 8, 10), (10, 12, 8, 10), (10, 12, 8, 10)], 0.0),  # three equal closes
]


@pytest.mark.parametrize("cls, cs, want", PATTERN_EXAMPLES)
def test_pattern_examples(cls, cs, want):
    obj = cls()
    got = updates(obj, [ohlc(*x) for x in cs])
    assert got[-1] == want
    assert got[:-1] == [None] * (len(cs) - 1)


@pytest.mark.parametrize("cls", [c for c, _ in PATTERNS])
def test_pattern_lifecycle(cls):
    obj = cls()
    k = obj.warmup_period()
    out = []
    for x in DATA[:6]:
        out.append(obj.update(x))
        assert obj.is_ready() is (out[-1] is not None)
    assert out[: k - 1] == [None] * (k - 1) and None not in out[k - 1 :]
    obj.reset()
    assert obj.is_ready() is False and obj.update(DATA[0]) is None
    # After one candle, a batch row already compares against it.
    a, b = cls(), cls()
    a.update(DATA[0])
    cols = ("high", "low", "close") if cls is q.TDDifferential else ("open", "high", "low", "close")
    rows = DATA[1:6] if cls is not q.TDDifferential else [hlc(h, lo, c) for _, h, lo, c, _, _ in DATA[1:6]]
    first = [hlc(*DATA[0][1:4]) if cls is q.TDDifferential else DATA[0]]
    assert_rows(a.batch(*columns(rows, cols)), updates(b, first + rows)[1:])
    # An update failing its checks leaves the state as it was.
    c, twin = cls(), cls()
    c.update(DATA[0])
    twin.update(DATA[0])
    with pytest.raises(ValueError, match=r"^invalid candle: high must be >= open and >= close$"):
        c.update((20.0, 10.0, 5.0, 7.0, 0.0, 0))
    assert c.is_ready() is False
    assert updates(c, DATA[1:8]) == updates(twin, DATA[1:8])
