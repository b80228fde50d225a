"""Stated ranges after a flat stretch.

A running sum of non-negative terms (true ranges, buying pressure, vortex
movements, money flows) keeps a rounding residue once its non-zero terms have
left the window. When every term in the window is exactly zero (the same
price repeated), a class whose value has a stated range must not divide that
residue by another: its window holds exact zeros and it answers what a fresh
object fed the flat candles answers. Each class below gets these inputs: a
random walk then a flat stretch, a sine walk with a 10x spike then a flat
stretch, and the same with a 1e15 spike; and a sine walk of closes alone with
either spike then a flat stretch long enough for exponential averages of the
range to decay below the normal doubles, where a quotient of two of them is
rounding noise. Every value
stays within the stated range; where the class gives a zero-window value, the
flat rows whose window holds only zeros equal a fresh object's. Batch routes
(blocks with and without zero terms, split anywhere) equal repeated update bit
for bit on such input. Candles are hourly (millisecond timestamps), so that
a class of local days sees days finish.

The blocked RSI kernel meets the exact path's subnormal averages too: once a
long flat stretch has decayed them below the normal range, batch_fast equals
batch."""

import math
import random
from dataclasses import dataclass

import pytest

import quorix as q
from contract import same

FLAT = (100.0, 100.0, 100.0, 100.0, 10.0, 0)
FLAT_ROWS = 300
# Flat rows enough for a double exponential average of the range (SMI's) to
# decay from a spike's range into the subnormals.
LONG_FLAT_ROWS = 2500
FIELDS = {"open": 0, "high": 1, "low": 2, "close": 3, "volume": 4, "timestamp": 5}
HOUR = 3_600_000
START = 19_720 * 86_400_000  # 2023-12-29 00:00 UTC


def hourly(xs):
    """The candles stamped one hour apart from START (days of 24 candles)."""
    return [x[:5] + (START + i * HOUR,) for i, x in enumerate(xs)]


def walk_candles(seed, n=300):
    r = random.Random(seed)
    v, out = 100.0, []
    for _ in range(n):
        v += r.gauss(0.0, 1.0)
        out.append((v, v + 1.3, v - 1.1, v + 0.2, 10.0, 0))
    return out


def sine_candles(n=300):
    out = []
    for i in range(n):
        v = 100.0 + 3.0 * math.sin(0.37 * i)
        out.append((v, v + 1.3, v - 1.1, v + 0.2, 10.0, 0))
    return out


def spike(x):
    return (x, x, x, x, 10.0, 0)


def sine_closes(n=300):
    """The sine walk as candles without a range of their own (open, high, low
    and close the same price)."""
    return [spike(100.0 + 3.0 * math.sin(0.37 * i)) for i in range(n)]


INPUTS = {name: hourly(xs) for name, xs in {
    **{f"walk{s}": walk_candles(s) + [FLAT] * FLAT_ROWS for s in range(6)},
    "spike10": sine_candles() + [spike(1000.0)] + [FLAT] * FLAT_ROWS,
    "spike1e15": sine_candles() + [spike(1e15)] + [FLAT] * FLAT_ROWS,
    "closes-spike10-long": sine_closes() + [spike(1000.0)] + [FLAT] * LONG_FLAT_ROWS,
    "closes-spike1e15-long": sine_closes() + [spike(1e15)] + [FLAT] * LONG_FLAT_ROWS,
}.items()}


@dataclass(frozen=True)
class Case:
    cls: type
    args: tuple
    columns: tuple  # batch columns, in order
    lo: float
    hi: float
    flat_after: int = None  # flat rows after which the window holds only zeros; None: the value keeps history

    @property
    def id(self):
        return f"{self.cls.__name__}{self.args}"


HLC = ("high", "low", "close")
OHLCVT = ("open", "high", "low", "close", "volume", "timestamp")
CASES = [
    # the zero-window value once the window is flat (a fresh object's)
    Case(q.UltimateOscillator, (), HLC, 0.0, 100.0, flat_after=29),
    Case(q.UltimateOscillator, (28, 14, 7), HLC, 0.0, 100.0, flat_after=29),
    Case(q.UltimateOscillator, (3, 1, 5), HLC, 0.0, 100.0, flat_after=6),
    Case(q.UltimateOscillator, (1, 1, 1), HLC, 0.0, 100.0, flat_after=2),
    Case(q.Vortex, (14,), HLC, 0.0, math.inf, flat_after=15),
    Case(q.Vortex, (3,), HLC, 0.0, math.inf, flat_after=4),
    Case(q.Vortex, (1,), HLC, 0.0, math.inf, flat_after=2),
    Case(q.MFI, (), HLC + ("volume",), 0.0, 100.0, flat_after=15),
    Case(q.MFI, (2,), HLC + ("volume",), 0.0, 100.0, flat_after=3),
    # No flow from a flat candle, while its volume still counts.
    Case(q.ChaikinMoneyFlow, (20,), HLC + ("volume",), -1.0, 1.0, flat_after=20),
    Case(q.ChaikinMoneyFlow, (3,), HLC + ("volume",), -1.0, 1.0, flat_after=3),
    # A mean of local days' ranges: 0 once `period` days of flat candles have
    # finished. The flat stretch starts at hour 12 of the 13th day; an offset
    # moves the days' edges.
    Case(q.AverageDailyRange, (3,), OHLCVT, 0.0, math.inf, flat_after=84),
    Case(q.AverageDailyRange, (3, -300), OHLCVT, 0.0, math.inf, flat_after=89),
    Case(q.AverageDailyRange, (1, 60), OHLCVT, 0.0, math.inf, flat_after=35),
    Case(q.AverageDailyRange, (), OHLCVT, 0.0, math.inf, flat_after=348),
    # ranges that already hold after a flat stretch
    Case(q.RSI, (14,), ("close",), 0.0, 100.0),
    Case(q.Aroon, (14,), ("high", "low"), 0.0, 100.0),
    Case(q.AroonOscillator, (14,), ("high", "low"), -100.0, 100.0),
    Case(q.TDDeMarker, (), ("high", "low"), 0.0, 1.0),
    Case(q.ChoppinessIndex, (14,), HLC, 0.0, 100.0),
    # a range that has decayed to nothing holds the value, as a zero range does
    # (about -100 to +100: its two averages round on their own)
    Case(q.SMI, (), HLC, -100.000000001, 100.000000001),
    Case(q.SMI, (10, 4, 2), HLC, -100.000000001, 100.000000001),
    Case(q.SMI, (3, 2, 2), HLC, -100.000000001, 100.000000001),
]


def same_rows(a, b):
    return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))


def rows_of(v, width):
    if v is None:
        return (math.nan,) * width
    return tuple(v) if isinstance(v, tuple) else (v,)


def feed(case, xs):
    obj = case.cls(*case.args)
    scalar = case.columns == ("close",)
    outs = [obj.update(x[3] if scalar else x) for x in xs]
    width = next(len(v) if isinstance(v, tuple) else 1 for v in outs if v is not None)
    return [rows_of(v, width) for v in outs]


def columns(case, xs):
    return [[x[FIELDS[c]] for x in xs] for c in case.columns]


def batch_rows(obj, cols):
    out = obj.batch(*cols)
    return [tuple(r) if not isinstance(r, float) else (r,) for r in (out.tolist() if isinstance(out, q.Matrix) else out)]


@pytest.mark.parametrize("name", INPUTS)
@pytest.mark.parametrize("case", CASES, ids=lambda c: c.id)
def test_range_holds_and_flat_window_is_fresh(case, name):
    xs = INPUTS[name]
    got = feed(case, xs)
    assert same_rows(batch_rows(case.cls(*case.args), columns(case, xs)), got)
    # NaN only in the warm-up: a value, once there, is never lost again
    ready = next(i for i, row in enumerate(got) if not any(math.isnan(v) for v in row))
    for i, row in enumerate(got):
        for v in row:
            assert (i < ready and math.isnan(v)) or case.lo <= v <= case.hi, (i, row)
    if case.flat_after is None:
        return
    fresh = feed(case, hourly([FLAT] * FLAT_ROWS))[-1]
    first_flat = 1 + max(i for i, x in enumerate(xs) if x[:5] != FLAT[:5])
    for i in range(first_flat + case.flat_after, len(xs)):
        assert same(got[i], fresh), (i, got[i], fresh)


def long_input():
    """Blocks that hold zero terms, blocks that do not, and zero windows
    that fill again: a walk, flat candles, single flat candles, a spike."""
    xs = walk_candles(7, 1500) + [FLAT] * 1400 + walk_candles(8, 1500)
    for i in range(3200, 4400, 97):
        xs[i] = (xs[i - 1][3],) * 4 + xs[i - 1][4:]  # one flat candle at the previous close
    return hourly(xs + [spike(1e15)] + [FLAT] * 1300 + walk_candles(9, 600))


@pytest.mark.parametrize("case", [c for c in CASES if c.flat_after is not None], ids=lambda c: c.id)
def test_batch_routes_equal_update(case):
    xs = long_input()
    ref = feed(case, xs)
    cols = columns(case, xs)
    assert same_rows(batch_rows(case.cls(*case.args), cols), ref)
    for cuts in [(1, 300, 1499, 1500, 2900, 2901), (1024, 2048, 3072, 4400, 4401, 6000), (777, 4096)]:
        obj, out, start = case.cls(*case.args), [], 0
        for c in cuts + (len(xs),):
            out += batch_rows(obj, [col[start:c] for col in cols])
            start = c
        assert same_rows(out, ref), cuts


def test_flat_window_restarts_from_zero():
    """After a flat window the sums start again from exact zeros: the value
    equals a fresh object's fed the candles that follow the flat stretch."""
    flat = [FLAT] * 40
    later = walk_candles(3, 60)
    for cls, args, cols in [(q.UltimateOscillator, (3, 5, 7), HLC), (q.Vortex, (5,), HLC)]:
        case = Case(cls, args, cols, -math.inf, math.inf)
        after = feed(case, hourly(sine_candles() + [spike(1e15)] + flat + later))[-30:]
        fresh = feed(case, hourly(flat[-10:] + later))[-30:]
        assert same_rows(after, fresh), cls.__name__


def subnormal_inputs():
    tail = [0.0] * 300
    yield "tiny step", [0.0, 0.0, 0.0, 1e-300] + tail
    walk = [100.0 + 3.0 * math.sin(0.37 * i) for i in range(300)]
    yield "spike then flat", walk + [1e15] + [100.0] * 12000


@pytest.mark.parametrize("name,ys", list(subnormal_inputs()), ids=lambda v: v if isinstance(v, str) else "")
@pytest.mark.parametrize("period", [3, 14])
def test_rsi_fast_meets_subnormal_averages_as_batch_does(name, ys, period):
    exact = list(q.RSI(period).batch(ys))
    fast = list(q.RSI(period).batch_fast(ys))
    assert same_rows(fast, exact)
    if name == "tiny step" and period == 3:
        assert exact[135] == 50.0 and fast[135] == 50.0


@pytest.mark.parametrize("name,ys", list(subnormal_inputs()), ids=lambda v: v if isinstance(v, str) else "")
def test_average_kernels_on_subnormal_averages(name, ys):
    """The kernels whose value is the average itself: subnormal averages
    differ from the exact path's by at most a few units of 2^-1074 scaled to
    the input, never by a switch between an average and the midpoint."""
    scale = max(abs(y) for y in ys)
    cases = [(lambda: q.SMMA(3), (ys,)), (lambda: q.SMMA(14), (ys,)), (lambda: q.RMI(3, 1), (ys,)),
             (lambda: q.ATR(3), (ys, ys, ys))]
    for make, cols in cases:
        exact, fast = list(make().batch(*cols)), list(make().batch_fast(*cols))
        for a, b in zip(exact, fast):
            assert (math.isnan(a) and math.isnan(b)) or abs(a - b) <= 1e-12 * scale, (make(), a, b)
