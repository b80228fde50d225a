"""Alternative bars: the builders against independent plain-Python
references over random streams, the worked examples and edge cases as
tables, the builder frame's own rules, and the refusals of inputs that would
loop without end, exhaust memory or report a non-finite grid price. The
Heikin-Ashi transforms and the line-break direction are checked the same way."""

import math
import random

import pytest

import quorix as q
from contract import assert_rows, candles
from helpers import Ema

NAN, INF = math.nan, math.inf
FINITE = "invalid candle: open, high, low, close must all be finite"


def bars(obj, xs):
    """The bars of a close stream fed one by one."""
    return [b for x in xs for b in obj.update(x)]


def candle_bars(obj, cs, volume=True):
    return [b for c in cs for b in obj.update(*(c[:5] if volume else c[:4]))]


def columns(cs, volume=True):
    return [[c[i] for c in cs] for i in range(5 if volume else 4)]


def closes(n, seed, step=1.0, places=2):
    rnd = random.Random(seed)
    out, p = [], 100.0
    for _ in range(n):
        p += rnd.choice((-1, 0, 1)) * rnd.random() * step * 3
        out.append(round(p, places))
    return out


def grid_candles(n, seed):
    """Candles on a whole-number grid with many unchanged closes."""
    rnd = random.Random(seed)
    out, c = [], 50.0
    for _ in range(n):
        o = c
        c = o + rnd.choice((-2.0, -1.0, 0.0, 0.0, 1.0, 2.0))
        h = max(o, c) + rnd.choice((0.0, 1.0))
        lo = min(o, c) - rnd.choice((0.0, 1.0))
        out.append((o, h, lo, c, float(rnd.randint(0, 9)), 0))
    return out


# ---------------------------------------------------------------- references


def ref_renko(b, xs):
    out, a, d = [], None, 0
    for x in xs:
        if a is None:
            a = x
            continue
        while True:
            if d >= 0 and x >= a + b:
                out.append((a, a + b, 1))
                a, d = a + b, 1
            elif d == 0 and x <= a - b:
                out.append((a, a - b, -1))
                a, d = a - b, -1
            elif d == 1 and x <= a - (b + b):
                out.append((a - b, a - (b + b), -1))
                a, d = a - (b + b), -1
            elif d == -1 and x <= a - b:
                out.append((a, a - b, -1))
                a = a - b
            elif d == -1 and x >= (b + b) + a:
                out.append((a + b, (b + b) + a, 1))
                a, d = (b + b) + a, 1
            else:
                break
    return out


def ref_range(r, xs):
    out, a = [], None
    for x in xs:
        if a is None:
            a = x
            continue
        while x >= a + r:
            out.append((a, a + r, 1))
            a = a + r
        while x <= a - r:
            out.append((a, a - r, -1))
            a = a - r
    return out


def ref_kagi(r, xs):
    out, e, start, d = [], None, None, 0
    for x in xs:
        if e is None:
            e = start = x
        elif d == 0:
            if x != e:
                d, e = (1 if x > e else -1), x
        elif d == 1:
            if x > e:
                e = x
            elif x <= e - r:
                out.append((start, e, 1))
                start, d, e = e, -1, x
        else:
            if x < e:
                e = x
            elif x >= r + e:
                out.append((start, e, -1))
                start, d, e = e, 1, x
    return out


def ref_point_figure(b, n, xs):
    out, hi, lo, d, started = [], 0.0, 0.0, 0, False
    rb = n * b
    for x in xs:
        g = math.floor(x / b) * b
        if not started:
            started, hi, lo = True, g, g
        elif d == 0:
            if g >= hi + b:
                d, hi = 1, g
            elif g <= lo - b:
                d, lo = -1, g
        elif d == 1:
            if g > hi:
                hi = g
            elif g <= hi - rb:
                out.append((1, hi, lo))
                d, hi, lo = -1, hi - b, g
        else:
            if g < lo:
                lo = g
            elif g >= rb + lo:
                out.append((-1, hi, lo))
                d, lo, hi = 1, b + lo, g
    return out


class Pending:
    def __init__(self):
        self.count = 0

    def add(self, c):
        o, h, lo, cl = c[:4]
        if self.count == 0:
            self.o, self.h, self.lo = o, h, lo
        else:
            self.h, self.lo = max(self.h, h), min(self.lo, lo)
        self.c = cl
        self.count += 1
        return (self.o, self.h, self.lo, self.c)


def ref_activity(kind, amount, cs):
    out, p, vol, dol = [], Pending(), 0.0, 0.0
    for c in cs:
        ohlc = p.add(c)
        vol = vol + c[4]
        if kind == "tick":
            done = p.count >= amount
        elif kind == "volume":
            done = not amount > vol
        else:
            dol = dol + c[3] * c[4]
            done = not amount > dol
        if done:
            out.append(ohlc + ((vol,) if kind != "dollar" else (vol, dol)))
            p, vol, dol = Pending(), 0.0, 0.0
    return out


def ref_imbalance(t, cs):
    out, p, prev, imb, sign = [], Pending(), None, 0.0, 0
    for c in cs:
        ohlc = p.add(c)
        if prev is not None:
            sign = 1 if c[3] > prev else -1 if c[3] < prev else sign
            imb += sign
        prev = c[3]
        if abs(imb) >= t:
            out.append(ohlc + (imb, 1 if imb > 0 else -1))
            p, imb = Pending(), 0.0
    return out


def ref_run(n, cs):
    out, p, prev, run, sign = [], Pending(), None, 0, 0
    for c in cs:
        ohlc = p.add(c)
        if prev is not None:
            if c[3] != prev:
                d = 1 if c[3] > prev else -1
                run, sign = (run + 1, sign) if d == sign else (1, d)
            elif sign:
                run += 1
        prev = c[3]
        if sign and run >= n:
            out.append(ohlc + (run, sign))
            p, run, sign = Pending(), 0, 0
    return out


def ref_line_break_bars(n, xs):
    out, first, kept = [], None, []
    for x in xs:
        if not kept:
            if first is None:
                first = x
                continue
            line = (first, x, 1) if x > first else (first, x, -1) if x < first else None
        else:
            o, c, d = kept[-1]
            prices = [v for ln in kept for v in ln[:2]]
            if d == 1:
                line = (c, x, 1) if x > c else (c, x, -1) if x < min(prices) else None
            else:
                line = (c, x, -1) if x < c else (c, x, 1) if x > max(prices) else None
        if line:
            kept = (kept + [line])[-n:]
            out.append(line)
    return out


def ref_line_break(n, xs):
    out, hist, d = [], [], 0
    for x in xs:
        if not hist:
            hist.append(x)
            out.append(None)
            continue
        if d == -1:
            line = -1 if x < hist[-1] else 1 if x > max(hist) else 0
        else:
            line = 1 if x > hist[-1] else -1 if x < min(hist) else 0
        if line:
            d = line
            hist = (hist + [x])[-n:]
        out.append(float(d) if d else None)
    return out


def midpoint(a, b):
    h = 8.988465674311579e307
    if -h <= a <= h and -h <= b <= h:
        return (a + b) * 0.5
    return a * 0.5 + b * 0.5


def ref_heikin_ashi(ohlc):
    out, prev = [], None
    for o, h, lo, c in ohlc:
        ho = midpoint(*prev) if prev else midpoint(o, c)
        hc = (((o + h) + lo) + c) * 0.25
        out.append((ho, max(h, ho, hc), min(lo, ho, hc), hc))
        if math.isfinite(hc):  # an overflowed close is reported, not carried
            prev = (ho, hc)
    return out


CLOSES = closes(3000, 1) + closes(500, 2, step=0.01, places=4) + [1e5, -1e5, 0.0, 5.0, 5.0, 5.0]
GRID = grid_candles(2000, 4) + [c[:5] for c in candles(400, seed=21)]

CLOSE_CASES = [
    (q.RenkoBars(1.0), lambda xs: ref_renko(1.0, xs)),
    (q.RenkoBars(0.37), lambda xs: ref_renko(0.37, xs)),
    (q.RangeBars(1.0), lambda xs: ref_range(1.0, xs)),
    (q.RangeBars(2.5), lambda xs: ref_range(2.5, xs)),
    (q.KagiBars(2.0), lambda xs: ref_kagi(2.0, xs)),
    (q.KagiBars(0.5), lambda xs: ref_kagi(0.5, xs)),
    (q.PointAndFigureBars(1.0), lambda xs: ref_point_figure(1.0, 3, xs)),
    (q.PointAndFigureBars(0.25, 1), lambda xs: ref_point_figure(0.25, 1, xs)),
    (q.ThreeLineBreakBars(), lambda xs: ref_line_break_bars(3, xs)),
    (q.ThreeLineBreakBars(1), lambda xs: ref_line_break_bars(1, xs)),
    (q.ThreeLineBreakBars(7), lambda xs: ref_line_break_bars(7, xs)),
]


@pytest.mark.parametrize("obj,ref", CLOSE_CASES, ids=[repr(o) for o, _ in CLOSE_CASES])
def test_close_builders_against_reference(obj, ref):
    want = ref(CLOSES)
    assert want
    assert_rows(bars(obj, CLOSES), want)
    obj.reset()
    assert_rows(obj.batch(CLOSES), want)


CANDLE_CASES = [
    (q.TickBars(1), lambda cs: ref_activity("tick", 1, cs), True),
    (q.TickBars(7), lambda cs: ref_activity("tick", 7, cs), True),
    (q.VolumeBars(20.0), lambda cs: ref_activity("volume", 20.0, cs), True),
    (q.DollarBars(2000.0), lambda cs: ref_activity("dollar", 2000.0, cs), True),
    (q.ImbalanceBars(2.5), lambda cs: ref_imbalance(2.5, cs), False),
    (q.ImbalanceBars(0.5), lambda cs: ref_imbalance(0.5, cs), False),
    (q.RunBars(1), lambda cs: ref_run(1, cs), False),
    (q.RunBars(3), lambda cs: ref_run(3, cs), False),
]


@pytest.mark.parametrize("obj,ref,volume", CANDLE_CASES, ids=[repr(o) for o, _, _ in CANDLE_CASES])
def test_candle_builders_against_reference(obj, ref, volume):
    want = ref(GRID)
    assert want
    assert_rows(candle_bars(obj, GRID, volume), want)
    obj.reset()
    assert_rows(obj.batch(*columns(GRID, volume)), want)


def test_update_tuple_types():
    assert [type(v) for v in q.RenkoBars(1.0).batch([1.0, 3.0])[0]] == [float] * 3
    r = q.RenkoBars(1.0)
    r.update(1.0)
    assert [type(v) for v in r.update(2.0)[0]] == [float, float, int]
    p = q.PointAndFigureBars(1.0, 1)
    assert [type(v) for v in bars(p, [1.0, 3.0, 1.0])[0]] == [int, float, float]
    run = q.RunBars(1)
    assert [type(v) for v in candle_bars(run, [(1, 1, 1, 1), (2, 2, 2, 2)], False)[0]] == [float] * 4 + [int, int]


# ---------------------------------------------------------------- worked examples and edge cases

CLOSE_EXAMPLES = [
    # (builder, closes, update result per close)
    (lambda: q.RenkoBars(1.0), [10, 12.5, 10.2, 9.5, 8],
     [[], [(10.0, 11.0, 1), (11.0, 12.0, 1)], [], [(11.0, 10.0, -1)], [(10.0, 9.0, -1), (9.0, 8.0, -1)]]),
    (lambda: q.RenkoBars(1.0), [10, 11], [[], [(10.0, 11.0, 1)]]),
    (lambda: q.RenkoBars(1.0), [10, 10.999], [[], []]),
    (lambda: q.RenkoBars(1.0), [10, 12, 10], [[], [(10.0, 11.0, 1), (11.0, 12.0, 1)], [(11.0, 10.0, -1)]]),
    (lambda: q.RenkoBars(1.0), [10, 12, 10.0000001], [[], [(10.0, 11.0, 1), (11.0, 12.0, 1)], []]),
    (lambda: q.RenkoBars(1.0), [10, 9], [[], [(10.0, 9.0, -1)]]),
    (lambda: q.RenkoBars(1.0), [10, 8, 10], [[], [(10.0, 9.0, -1), (9.0, 8.0, -1)], [(9.0, 10.0, 1)]]),
    (lambda: q.RenkoBars(1.0), [10, 8, 9.5], [[], [(10.0, 9.0, -1), (9.0, 8.0, -1)], []]),
    (lambda: q.RenkoBars(1.0), [10, 12, 7],
     [[], [(10.0, 11.0, 1), (11.0, 12.0, 1)],
      [(11.0, 10.0, -1), (10.0, 9.0, -1), (9.0, 8.0, -1), (8.0, 7.0, -1)]]),
    (lambda: q.RangeBars(1.0), [10, 12.5, 10.2], [[], [(10.0, 11.0, 1), (11.0, 12.0, 1)], [(12.0, 11.0, -1)]]),
    (lambda: q.RangeBars(1.0), [10, 12, 11], [[], [(10.0, 11.0, 1), (11.0, 12.0, 1)], [(12.0, 11.0, -1)]]),
    (lambda: q.KagiBars(2.0), [10, 11, 13, 12, 10.5, 11, 14],
     [[], [], [], [], [(10.0, 13.0, 1)], [], [(13.0, 10.5, -1)]]),
    (lambda: q.KagiBars(2.0), [10, 13, 11], [[], [], [(10.0, 13.0, 1)]]),
    (lambda: q.KagiBars(2.0), [10, 13, 11.01], [[], [], []]),
    (lambda: q.KagiBars(2.0), [10, 13, 10.5, 12.5], [[], [], [(10.0, 13.0, 1)], [(13.0, 10.5, -1)]]),
    (lambda: q.KagiBars(2.0), [10, 13, 10.5, 12.49], [[], [], [(10.0, 13.0, 1)], []]),
    (lambda: q.PointAndFigureBars(1.0, 3), [10.2, 11.7, 13.1, 12.4, 10.9, 9.5, 12.5],
     [[], [], [], [], [(1, 13.0, 10.0)], [], [(-1, 12.0, 9.0)]]),
    (lambda: q.PointAndFigureBars(1.0, 3), [10.2, 13.1, 10.0, 9.0], [[], [], [(1, 13.0, 10.0)], []]),
    (lambda: q.PointAndFigureBars(1.0, 3), [10.2, 13.1, 11.0], [[], [], []]),
    (lambda: q.PointAndFigureBars(1.0, 1), [10.2, 13.1, 12.0, 11.0], [[], [], [(1, 13.0, 10.0)], []]),
    (lambda: q.ThreeLineBreakBars(3), [10, 10, 11, 12, 13, 12.5, 9, 8.5, 12.9, 13.5],
     [[], [], [(10.0, 11.0, 1)], [(11.0, 12.0, 1)], [(12.0, 13.0, 1)], [], [(13.0, 9.0, -1)], [(9.0, 8.5, -1)], [],
      [(8.5, 13.5, 1)]]),
    (lambda: q.ThreeLineBreakBars(3), [10, 11, 12, 13, 10.5], [[], [(10.0, 11.0, 1)], [(11.0, 12.0, 1)],
                                                              [(12.0, 13.0, 1)], []]),
    (lambda: q.ThreeLineBreakBars(1), [10, 11, 10.5, 9.9], [[], [(10.0, 11.0, 1)], [], [(11.0, 9.9, -1)]]),
]


@pytest.mark.parametrize("make,xs,want", CLOSE_EXAMPLES)
def test_close_examples(make, xs, want):
    obj = make()
    for x, w in zip(xs, want):
        assert obj.update(x) == w, x
    assert_rows(make().batch(xs), [b for w in want for b in w])


def test_point_figure_snaps_down_and_keeps_direction_on_one_grid():
    p = q.PointAndFigureBars(1.0, 3)
    # -0.5 snaps to -1.0: a rise to grid 0 is one box and sets the direction up.
    assert bars(p, [-0.5, 0.2, 10.999, 7.0]) == [(1, 10.0, -1.0)]
    p = q.PointAndFigureBars(1.0, 3)
    bars(p, [10.2, 10.9, 9.0, 12.0])
    # 10.9 stays on grid 10 (no direction); 9.0 sets down with low 9; 12.0 reverses.
    assert bars(p, []) == [] and q.PointAndFigureBars(1.0, 3).batch([10.2, 10.9, 9.0, 12.0]).shape == (1, 3)
    assert list(q.PointAndFigureBars(1.0, 3).batch([10.2, 10.9, 9.0, 12.0])[0]) == [-1.0, 10.0, 9.0]


def test_renko_reset_restores_the_single_box_rule():
    r = q.RenkoBars(1.0)
    bars(r, [10, 12])
    r.reset()
    assert r.update(12.0) == []
    assert r.update(11.0) == [(12.0, 11.0, -1)]


CANDLE_EXAMPLES = [
    # (builder, candles (o, h, l, c[, v]), update result per candle)
    (lambda: q.TickBars(3), [(1, 2, 0.5, 1.5, 10), (1.5, 3, 1, 2, 20), (2, 2.5, 0.2, 2.2, 5), (2, 2, 2, 2, 1)],
     [[], [], [(1.0, 3.0, 0.2, 2.2, 35.0)], []]),
    (lambda: q.TickBars(1), [(1, 2, 0.5, 1.5, 10), (1.5, 3, 1, 2, 20)],
     [[(1.0, 2.0, 0.5, 1.5, 10.0)], [(1.5, 3.0, 1.0, 2.0, 20.0)]]),
    (lambda: q.VolumeBars(10), [(5, 5, 5, 5, v) for v in (4, 4, 4, 9, 1)],
     [[], [], [(5.0, 5.0, 5.0, 5.0, 12.0)], [], [(5.0, 5.0, 5.0, 5.0, 10.0)]]),
    (lambda: q.VolumeBars(10), [(5, 6, 4, 5, 25)], [[(5.0, 6.0, 4.0, 5.0, 25.0)]]),
    (lambda: q.VolumeBars(10), [(5, 6, 4, 5, 0), (5, 9, 1, 5, 0)], [[], []]),
    (lambda: q.DollarBars(1000), [(10, 10, 10, 10, 50), (20, 20, 20, 20, 30)],
     [[], [(10.0, 20.0, 10.0, 20.0, 80.0, 1100.0)]]),
    (lambda: q.DollarBars(1), [(-5, -5, -5, -5, 1), (1, 1, 1, 1, 5), (2, 2, 2, 2, 1)],
     [[], [], [(-5.0, 2.0, -5.0, 2.0, 7.0, 2.0)]]),
    (lambda: q.ImbalanceBars(2), [(c, c, c, c) for c in (10, 11, 12)], [[], [], [(10.0, 12.0, 10.0, 12.0, 2.0, 1)]]),
    (lambda: q.ImbalanceBars(2), [(c, c, c, c) for c in (10, 10, 10, 10)], [[], [], [], []]),
    (lambda: q.ImbalanceBars(2), [(c, c, c, c) for c in (10, 11, 11)], [[], [], [(10.0, 11.0, 10.0, 11.0, 2.0, 1)]]),
    (lambda: q.ImbalanceBars(2), [(c, c, c, c) for c in (10, 11, 12, 12, 12)],
     [[], [], [(10.0, 12.0, 10.0, 12.0, 2.0, 1)], [], [(12.0, 12.0, 12.0, 12.0, 2.0, 1)]]),
    (lambda: q.ImbalanceBars(2), [(c, c, c, c) for c in (12, 11, 10)], [[], [], [(12.0, 12.0, 10.0, 10.0, -2.0, -1)]]),
    (lambda: q.ImbalanceBars(0.5), [(c, c, c, c) for c in (10, 10, 11, 11)],
     [[], [], [(10.0, 11.0, 10.0, 11.0, 1.0, 1)], [(11.0, 11.0, 11.0, 11.0, 1.0, 1)]]),
    (lambda: q.RunBars(3), [(c, c, c, c) for c in (10, 11, 12, 13)], [[], [], [], [(10.0, 13.0, 10.0, 13.0, 3, 1)]]),
    (lambda: q.RunBars(3), [(c, c, c, c) for c in (10, 11, 11, 11)], [[], [], [], [(10.0, 11.0, 10.0, 11.0, 3, 1)]]),
    (lambda: q.RunBars(2), [(c, c, c, c) for c in (10, 11, 10, 11, 10)], [[]] * 5),
    (lambda: q.RunBars(1), [(c, c, c, c) for c in (10, 11, 11, 10)],
     [[], [(10.0, 11.0, 10.0, 11.0, 1, 1)], [], [(11.0, 11.0, 10.0, 10.0, 1, -1)]]),
]


@pytest.mark.parametrize("make,cs,want", CANDLE_EXAMPLES)
def test_candle_examples(make, cs, want):
    obj = make()
    for c, w in zip(cs, want):
        assert obj.update(*c) == w, c
    volume = len(cs[0]) == 5
    assert_rows(make().batch(*columns(cs, volume)), [b for w in want for b in w])


def test_activity_bars_reset_discards_the_bar_in_progress():
    t = q.TickBars(2)
    t.update(1, 5, 1, 2, 1)
    t.reset()
    assert t.update(3, 3, 3, 3, 1) == [] and t.update(4, 4, 4, 4, 1) == [(3.0, 4.0, 3.0, 4.0, 2.0)]


CANDLE_FAULTS = [
    # (update arguments, message): the volume checks come before the price order.
    ((1, 0.5, 2, 1, NAN), "invalid candle: volume must be finite"),
    ((1, 2, 0.5, 1, -1e-300), "invalid candle: volume must be non-negative"),
    ((1, 2, 0.5, INF, 1), FINITE),
    ((1, 0.5, 2, 1, 1), "invalid candle: high must be >= low"),
    ((3, 2, 0.5, 1, 1), "invalid candle: high must be >= open and >= close"),
    ((1, 2, 1.5, 1.7, 1), "invalid candle: low must be <= open and <= close"),
]


@pytest.mark.parametrize("args,message", CANDLE_FAULTS)
def test_candle_builder_checks_in_order(args, message):
    for cls, arg in ((q.TickBars, 2), (q.VolumeBars, 5.0), (q.DollarBars, 5.0)):
        obj = cls(arg)
        obj.update(1, 1, 1, 1, 1)
        with pytest.raises(ValueError) as info:
            obj.update(*args)
        assert str(info.value) == message
        twin = cls(arg)
        twin.update(1, 1, 1, 1, 1)
        assert obj.update(2, 2, 2, 2, 9) == twin.update(2, 2, 2, 2, 9)
    assert q.TickBars(1).update(1, 1, 1, 1, -0.0) == [(1.0, 1.0, 1.0, 1.0, -0.0)]


def test_staged_length_texts():
    cols = [[1.0, 2.0]] * 5
    t = q.TickBars(1)
    for short, text in ((3, "open, high, low, close must be equal length"),
                        (4, "open, high, low, close, volume must be equal length")):
        bad = list(cols)
        bad[short] = [1.0]
        with pytest.raises(ValueError) as info:
            t.batch(*bad)
        assert str(info.value) == text
    bad = [[1.0], [1.0, 2.0], [1.0, 2.0], [1.0, 2.0], [1.0]]
    with pytest.raises(ValueError, match="^open, high, low, close must be equal length$"):
        t.batch(*bad)
    with pytest.raises(ValueError, match="^open, high, low, close must be equal length$"):
        q.RunBars(1).batch([1.0], [1.0, 2.0], [1.0, 2.0], [1.0, 2.0])


# ---------------------------------------------------------------- the builder frame


def test_batch_failure_keeps_earlier_rows_and_drops_the_call_bars():
    r = q.RenkoBars(1.0)
    with pytest.raises(ValueError, match=f"^{FINITE}$"):
        r.batch([10.0, 12.5, NAN, 8.0])
    # The state is the one after 12.5 (anchor 12, up); the two bars were dropped.
    assert r.update(9.5) == [(11.0, 10.0, -1)]
    t = q.TickBars(3)
    with pytest.raises(ValueError, match="^invalid candle: high must be >= low$"):
        t.batch([1, 2, 3], [1, 2, 1], [1, 2, 5], [1, 2, 3], [1, 1, 1])
    assert t.update(9, 9, 9, 9, 1) == [(1.0, 9.0, 1.0, 9.0, 3.0)]


def test_rejected_close_changes_nothing():
    for make in (lambda: q.KagiBars(2.0), lambda: q.ThreeLineBreakBars(), lambda: q.RangeBars(1.0)):
        a, b = make(), make()
        bars(a, [10, 13])
        bars(b, [10, 13])
        for bad in (NAN, INF, -INF):
            with pytest.raises(ValueError, match=f"^{FINITE}$"):
                a.update(bad)
        assert bars(a, [10.5, 14, 9, 8]) == bars(b, [10.5, 14, 9, 8])


def test_empty_batches_and_first_inputs():
    for obj, width in ((q.RenkoBars(1.0), 3), (q.TickBars(1), 5), (q.DollarBars(1.0), 6), (q.RunBars(1), 6)):
        args = [[]] * (1 if width == 3 else 4 if isinstance(obj, q.RunBars) else 5)
        assert obj.batch(*args).shape == (0, width)
    for cls in (q.RenkoBars, q.RangeBars, q.KagiBars, q.PointAndFigureBars):
        assert cls(1.0).update(5.0) == []
    assert q.ThreeLineBreakBars().update(5.0) == []


def test_constructor_converts_every_argument_before_checking():
    with pytest.raises(OverflowError) as info:
        q.PointAndFigureBars(0.0, -1)
    assert info.value.__notes__ == ["while processing 'reversal'"]
    assert repr(q.KagiBars(2.0)) == "KagiBars(reversal=2)"
    assert repr(q.RenkoBars(1e-7)) == "RenkoBars(box_size=0.0000001)"
    assert repr(q.PointAndFigureBars(0.25)) == "PointAndFigureBars(box_size=0.25, reversal=3)"
    assert repr(q.VolumeBars(1000.0)) == "VolumeBars(volume_per_bar=1000)"
    assert repr(q.DollarBars(0.5)) == "DollarBars(dollar_per_bar=0.5)"
    assert repr(q.ImbalanceBars(3.0)) == "ImbalanceBars(threshold=3)"


def test_builder_borrow_on_reentry():
    r = q.RenkoBars(1.0)

    class Sneaky:
        def __float__(self):
            r.reset()
            return 1.0

    with pytest.raises(RuntimeError) as info:
        r.update(Sneaky())
    assert str(info.value) == "Already borrowed"

    class Peek:
        def __float__(self):
            repr(r)
            return 1.0

    with pytest.raises(RuntimeError) as info:
        r.update(Peek())
    assert str(info.value) == "Already mutably borrowed"


# ---------------------------------------------------------------- refused inputs (mended faults)

REFUSALS = [
    # (builder, closes, message): a box too small to move the anchor, a close
    # too many boxes away, a grid price that is not finite.
    (lambda: q.RenkoBars(1e-20), [100.0, 100.0], "box_size is too small to move the anchor price"),
    (lambda: q.RenkoBars(1e-20), [100.0, 101.0], "close is too far from the anchor: more than 1048576 bricks at once"),
    (lambda: q.RenkoBars(5e-324), [0.0, 1.0], "close is too far from the anchor: more than 1048576 bricks at once"),
    (lambda: q.RenkoBars(1.0), [0.0, 1e300], "close is too far from the anchor: more than 1048576 bricks at once"),
    (lambda: q.RenkoBars(1.0), [-1.7e308, 1.7e308], "close is too far from the anchor: more than 1048576 bricks at once"),
    (lambda: q.RangeBars(1e-20), [100.0, 99.0], "close is too far from the anchor: more than 1048576 bars at once"),
    (lambda: q.RangeBars(1e-20), [100.0, 100.0], "range is too small to move the anchor price"),
    (lambda: q.PointAndFigureBars(5e-324), [1.0], "close gives a grid price that is not finite for this box_size"),
    (lambda: q.PointAndFigureBars(1e308, 1), [1.0, -1.7e308],
     "close gives a grid price that is not finite for this box_size"),
]


@pytest.mark.parametrize("make,xs,message", REFUSALS)
def test_refused_inputs_raise_and_leave_the_state(make, xs, message):
    obj, twin = make(), make()
    head = xs[:-1]
    for x in head:
        try:
            obj.update(x)
            twin.update(x)
        except ValueError:
            pytest.fail("the setup closes must be accepted")
    with pytest.raises(ValueError) as info:
        obj.update(xs[-1])
    assert str(info.value) == message
    with pytest.raises(ValueError) as info:
        make().batch(xs)
    assert str(info.value) == message
    for x in (100.0, 100.5, 0.0):
        try:
            want = twin.update(x)
        except ValueError as e:
            with pytest.raises(ValueError, match=str(e)):
                obj.update(x)
        else:
            assert obj.update(x) == want


def test_many_bricks_within_the_cap():
    r = q.RenkoBars(1.0)
    r.update(0.0)
    got = r.update(100000.0)
    assert len(got) == 100000 and got[-1] == (99999.0, 100000.0, 1)


# ---------------------------------------------------------------- Heikin-Ashi and line-break direction

HUGE = [(-9e307, 1.7e308, -9e307, -9e307), (1e308, 1.5e308, 1e308, 1e308)]
HA_CANDLES = [c[:4] for c in candles(600, seed=31)] + HUGE + [c[:4] for c in candles(100, seed=32)]


def test_heikin_ashi_against_reference():
    want = ref_heikin_ashi(HA_CANDLES)
    assert_rows(q.HeikinAshi().batch(*zip(*HA_CANDLES)), want)
    for period in (1, 2, 5, 14):
        ha = ref_heikin_ashi(HA_CANDLES)
        ema, osc = Ema(period), []
        for o, *_, c in ha:
            d = c - o
            osc.append(ema(d) if math.isfinite(d) else None)
        assert_rows(q.HeikinAshiOscillator(period).batch(*zip(*HA_CANDLES)), osc)
        emas = [Ema(period) for _ in range(4)]
        smoothed = [tuple(e(v) for e, v in zip(emas, c)) for c in HA_CANDLES]
        ready = [s for s in smoothed if None not in s]
        want = [None] * (len(smoothed) - len(ready)) + ref_heikin_ashi(ready)
        assert_rows(q.SmoothedHeikinAshi(period).batch(*zip(*HA_CANDLES)), want)


HA_EXAMPLES = [
    (lambda: q.HeikinAshi(), [(10, 12, 9, 11), (11, 13, 10, 12.5)], [(10.5, 12.0, 9.0, 10.5), (10.5, 13.0, 10.0, 11.625)]),
    (lambda: q.HeikinAshi(), [(-9e307, 1.7e308, -9e307, -9e307)], [(-9e307, 1.7e308, -9e307, -2.5000000000000005e307)]),
    (lambda: q.HeikinAshiOscillator(2), [(10, 12, 9, 11), (11, 13, 10, 12.5)], [None, 0.5625]),
    (lambda: q.HeikinAshiOscillator(1), [(1.7e308, 1.7e308, 1.7e308, 1.7e308), (10, 12, 9, 11)], [None, 0.0]),
    (lambda: q.HeikinAshiOscillator(1), [(10, 12, 9, 11), (11, 13, 10, 12.5)], [0.0, 1.125]),
    # An overflowing four-price sum: that candle's close is infinite, the next
    # candle's open comes from the last finite one (10.5, 10.5), and values resume.
    (lambda: q.HeikinAshi(), [(10, 12, 9, 11), (1e308, 1.5e308, 1e308, 1e308), (11, 13, 10, 12.5)],
     [(10.5, 12.0, 9.0, 10.5), (10.5, INF, 10.5, INF), (10.5, 13.0, 10.0, 11.625)]),
    (lambda: q.HeikinAshiOscillator(1), [(10, 12, 9, 11), (1e308, 1.5e308, 1e308, 1e308), (11, 13, 10, 12.5)],
     [0.0, None, 1.125]),
    (lambda: q.SmoothedHeikinAshi(5), [(10, 12, 9, 11)] * 5, [None] * 4 + [(10.5, 12.0, 9.0, 10.5)]),
]


@pytest.mark.parametrize("make,cs,want", HA_EXAMPLES)
def test_heikin_ashi_examples(make, cs, want):
    obj = make()
    assert_rows([obj.update((*c, 0.0, 0)) for c in cs], want)
    assert_rows(make().batch(*zip(*cs)), want)


def test_heikin_ashi_checks():
    with pytest.raises(ValueError, match="^invalid candle: volume must be non-negative$"):
        q.HeikinAshi().update((1, 1, 1, 1, -1, 0))
    with pytest.raises(ValueError, match="^open, high, low, close must be equal length$"):
        q.HeikinAshi().batch([1, 2, 3], [1, 2, 3], [1, 2, 3], [1, 2])
    assert_rows(q.SmoothedHeikinAshi(1).batch(*zip(*HA_CANDLES)), q.HeikinAshi().batch(*zip(*HA_CANDLES)))


def test_line_break_against_reference():
    cs = [(c, c, c, c, 0.0, 0) for c in CLOSES]
    for lines in (1, 3, 6):
        want = ref_line_break(lines, CLOSES)
        assert_rows([q.ThreeLineBreak(lines).update(c) for c in cs][:1], want[:1])
        obj = q.ThreeLineBreak(lines)
        assert_rows([obj.update(c) for c in cs], want)
        assert_rows(q.ThreeLineBreak(lines).batch(CLOSES, CLOSES, CLOSES), want)


LINE_BREAK_EXAMPLES = [
    (3, [10, 11, 12, 13, 10.5], [None, 1.0, 1.0, 1.0, -1.0]),
    (3, [10, 10, 11], [None, None, 1.0]),
    (3, [10, 9, 9], [None, -1.0, -1.0]),
    (1, [10, 11, 10.5, 11.2, 11.1], [None, 1.0, -1.0, 1.0, -1.0]),
]


@pytest.mark.parametrize("lines,xs,want", LINE_BREAK_EXAMPLES)
def test_line_break_examples(lines, xs, want):
    obj = q.ThreeLineBreak(lines)
    got = []
    for x in xs:
        got.append(obj.update((x, x, x, x, 0.0, 0)))
        assert obj.is_ready() is any(v is not None for v in got)
    assert_rows(got, want)
    obj.reset()
    assert obj.update((1, 1, 1, 1, 0, 0)) is None and obj.warmup_period() == 2


def test_line_break_batch_checks():
    with pytest.raises(ValueError, match="^invalid candle: high must be >= open and >= close$"):
        q.ThreeLineBreak().batch([10, 11], [9, 10], [10, 12])
    assert math.isnan(q.ThreeLineBreak().batch([10], [9], [10])[0])


@pytest.mark.parametrize("bad", [0, 255, 256, 257, 1000, 1999])
def test_heikin_ashi_batch_bad_row_anywhere(bad):
    rnd = random.Random(3)
    rows = []
    for _ in range(2000):
        o, c = rnd.uniform(1, 100), rnd.uniform(1, 100)
        rows.append((o, max(o, c) + 1, min(o, c) - 1, c))
    cols = [list(x) for x in zip(*rows)]
    cols[1][bad] = cols[2][bad] - 5
    a, b = q.HeikinAshi(), q.HeikinAshi()
    with pytest.raises(ValueError, match="^invalid candle: high must be >= low$"):
        a.batch(*cols)
    for r in rows[:bad]:
        b.update((*r, 0.0, 0))
    assert a.update((1, 2, 0.5, 1.5, 0, 0)) == b.update((1, 2, 0.5, 1.5, 0, 0))
