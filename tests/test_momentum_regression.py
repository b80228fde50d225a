"""The regression and average-distance oscillators: CFO, TsfOscillator,
Inertia, RVI (relative vigor), ProjectionOscillator, PGO, DPO, DisparityIndex
and Qstick. Plain-Python references written from the rules (the pivoted
least-squares window with its rebuild rhythm, the relative volatility index,
the projection bands), the worked examples as tables, and each class's own
rules (zero prices, held outputs, flat bands, the open/close batch)."""

import math
import struct
from collections import deque

import pytest

import quorix as q
from contract import assert_rows, bar, batch_rows, candles, update_rows, walk as random_walk
from helpers import Ema, Sma, fma, mean_or_flat

NAN, INF = math.nan, math.inf


def walk(n, seed, start=100.0, nans=(), zeros=()):
    """The shared walk to 3 places, with NaN and 0.0 at the given positions."""
    return random_walk(n, seed, start, places=3, nans=nans, zeros=zeros)


def candle(o, h, lo, c):
    return (o, h, lo, c, 0.0, 0)


def columns(rows, names):
    idx = {"open": 0, "high": 1, "low": 2, "close": 3}
    return [[r[idx[k]] for r in rows] for k in names]


def both_paths(make, rows, want, names=None):
    """update row by row and one batch over the same input, against `want`."""
    assert_rows(update_rows(make(), rows), want)
    obj = make()
    assert_rows(obj.batch(*columns(rows, names)) if names else obj.batch(rows), want)


# ------------------------------------------------------------------ references


class LinReg:
    """The least-squares window over x = 0 .. n-1 (oldest at 0) with sums kept
    relative to a pivot (the first value, then the window mean): rebuilt from
    the window each time n values have been accepted since the last rebuild."""

    def __init__(self, n):
        self.n, self.vals, self.pivot = n, deque(), None
        self.sy = self.sxy = self.syy = 0.0
        self.since = 0
        nf = float(n)
        d = (nf + -1.0) * nf
        self.sum_x = d * 0.5
        self.den = (((nf + nf) + -1.0) * d / 6.0) * nf - self.sum_x * self.sum_x

    def push(self, x):
        if len(self.vals) == self.n:
            d0 = self.vals.popleft() - self.pivot
            self.sxy = (self.sxy - self.sy) + d0
            self.sy = self.sy - d0
            self.syy = self.syy - d0 * d0
        i = float(len(self.vals))
        self.vals.append(x)
        if self.pivot is None:
            self.pivot = x
        d = x - self.pivot
        self.sy = self.sy + d
        self.sxy = i * d + self.sxy
        self.syy = d * d + self.syy
        self.since += 1
        if self.since >= self.n:
            mean = mean_or_flat(self.vals)
            self.pivot, self.sy, self.sxy, self.syy = mean, 0.0, 0.0, 0.0
            for k, v in enumerate(self.vals):
                d = v - mean
                self.sy = self.sy + d
                self.sxy = self.sxy + float(k) * d
                self.syy = self.syy + d * d
            self.since = 0

    def update(self, x, ahead=False):
        """The fitted value at the newest point, or one step beyond it."""
        if not math.isfinite(x):
            return None
        self.push(x)
        if len(self.vals) < self.n:
            return None
        nf = float(self.n)
        b = (self.sxy * nf - self.sum_x * self.sy) / self.den
        a = self.pivot + (self.sy - self.sum_x * b) / nf
        return (nf * b + a) if ahead else ((nf + -1.0) * b + a)


class Forecast:
    """CFO (ahead=False) and TsfOscillator (ahead=True)."""

    def __init__(self, n, ahead):
        self.lr, self.ahead, self.value = LinReg(n), ahead, None

    def __call__(self, x):
        if not math.isfinite(x):
            return None
        f = self.lr.update(x, self.ahead)
        if f is None:
            return None
        if x == 0:
            return self.value
        self.value = ((x - f) * 100.0) / x
        return self.value


class RviVolatility:
    """Relative volatility index: the population deviation of a pivoted window
    (re-centred every n pushes), split by the direction of the change, seeded
    with the mean of n pairs and Wilder-smoothed with one fused step."""

    def __init__(self, n):
        self.n, self.vals, self.pivot, self.ds, self.dss, self.since = n, deque(), None, 0.0, 0.0, 0
        self.prev, self.up, self.down, self.seed = None, None, None, []

    def __call__(self, x):
        n = self.n
        if len(self.vals) == n:
            d = self.vals.popleft() - self.pivot
            self.ds, self.dss = self.ds - d, self.dss - d * d
        self.vals.append(x)
        if self.pivot is None:
            self.pivot = x
        d = x - self.pivot
        self.ds, self.dss = d + self.ds, d * d + self.dss
        self.since += 1
        if self.since == n:
            total = 0.0
            for v in self.vals:
                total = total + v
            mean = total / len(self.vals)
            self.pivot, self.ds, self.dss, self.since = mean, 0.0, 0.0, 0
            for v in self.vals:
                e = v - mean
                self.ds, self.dss = self.ds + e, self.dss + e * e
        if len(self.vals) < n:
            self.prev = x
            return None
        m = self.ds / n
        var = self.dss / n - m * m
        sd = math.sqrt(var) if var > 0 else 0.0
        up = sd if x > self.prev else 0.0
        down = sd if x < self.prev else 0.0
        self.prev = x
        if self.up is None:
            self.seed.append((up, down))
            if len(self.seed) < n:
                return None
            su, sdn = -0.0, -0.0
            for u, w in self.seed:
                su, sdn = su + u, sdn + w
            self.up, self.down = su / n, sdn / n
        else:
            self.up = fma(self.up, n + -1.0, up) / n
            self.down = fma(self.down, n + -1.0, down) / n
        total = self.down + self.up
        return 50.0 if total == 0 else (self.up * 100.0) / total


class InertiaRef:
    def __init__(self, rvi, lin):
        self.rvi, self.lr = RviVolatility(rvi), LinReg(lin)

    def __call__(self, c):
        r = self.rvi(c[3])
        return None if r is None else self.lr.update(r)


class Vigor:
    """Relative vigor index: (close - open) and (high - low) weighted 1, 2, 2, 1
    over four candles, summed over n by running sums; a range sum that is not
    positive holds the last output."""

    def __init__(self, n):
        self.n, self.bars, self.smoothed = n, deque(maxlen=4), deque()
        self.sn, self.sd, self.value = 0.0, 0.0, None

    def __call__(self, c):
        o, h, lo, cl = c[:4]
        self.bars.append((cl - o, h - lo))
        if len(self.bars) < 4:
            return None
        b0, b1, b2, b3 = self.bars
        s = tuple((b0[k] + ((b1[k] + b1[k]) + ((b2[k] + b2[k]) + b3[k]))) / 6 for k in (0, 1))
        if len(self.smoothed) == self.n:
            on, od = self.smoothed.popleft()
            self.sn, self.sd = self.sn - on, self.sd - od
        self.smoothed.append(s)
        self.sn, self.sd = self.sn + s[0], self.sd + s[1]
        if len(self.smoothed) < self.n:
            return None
        if self.sd <= 0:
            return self.value
        self.value = self.sn / self.sd
        return self.value


def slope(ring):
    n = float(len(ring))
    total = -0.0
    for v in ring:
        total = total + v
    mean = total / n
    t = s = 0.0
    for i, v in enumerate(ring):
        e = v - mean
        t, s = t + e, s + float(i) * e
    sum_x = 0.5 * ((n - 1.0) * n)
    sum_x2 = ((n + n) - 1.0) * ((n - 1.0) * n) / 6.0
    return (s * n - t * sum_x) / (n * sum_x2 - sum_x * sum_x)


class Projection:
    """Projection bands (every high and low projected to the newest bar along
    its ring's slope; the highest and the lowest) and the close's place in them."""

    def __init__(self, n):
        self.n, self.highs, self.lows = n, deque(maxlen=n), deque(maxlen=n)

    def __call__(self, c):
        self.highs.append(c[1])
        self.lows.append(c[2])
        if len(self.highs) < self.n:
            return None
        sh, sl = slope(self.highs), slope(self.lows)
        upper, lower = -INF, INF
        for i, (h, lo) in enumerate(zip(self.highs, self.lows)):
            w = float(self.n - 1 - i)
            b = sh * w + h
            if b > upper:
                upper = b
            a = w * sl + lo
            if a < lower:
                lower = a
        width = upper - lower
        return 50.0 if width == 0 else ((c[3] - lower) * 100.0) / width


class PgoRef:
    def __init__(self, n):
        self.sma, self.ema, self.prev, self.value = Sma(n), Ema(n), None, None

    def __call__(self, c):
        _, h, lo, cl = c[:4]
        m = self.sma(cl)
        tr = h - lo if self.prev is None else max(h - lo, abs(h - self.prev), abs(lo - self.prev))
        self.prev = cl
        if not math.isfinite(tr):
            return None
        e = self.ema(tr)
        if e is None or m is None:
            return None
        if e <= 0:
            return self.value
        self.value = (cl - m) / e
        return self.value


class DpoRef:
    """The price n / 2 + 1 bars back minus the mean of the newest n; the sum
    runs by differences and is re-summed from -0.0 every n accepted values."""

    def __init__(self, n):
        self.n, self.shift, self.keep = n, n // 2 + 1, max(n, n // 2 + 2)
        self.win, self.sum, self.since = [], 0.0, 0

    def __call__(self, x):
        if not math.isfinite(x):
            return None
        n = self.n
        self.win.append(x)
        self.sum = x + self.sum
        self.since += 1
        if len(self.win) > n:
            self.sum = self.sum - self.win[-1 - n]
        if len(self.win) > self.keep:
            self.win.pop(0)
        if self.since >= n:
            s = -0.0
            for v in self.win[-n:]:
                s = s + v
            self.sum, self.since = s, 0
        if len(self.win) < self.keep:
            return None
        return self.win[-1 - self.shift] - self.sum / n


class DisparityRef:
    def __init__(self, n):
        self.sma = Sma(n)

    def __call__(self, x):
        m = self.sma(x)
        if m is None:
            return None
        return 0.0 if m == 0 else ((x - m) * 100.0) / m


def reference(ref, xs):
    return [ref(x) for x in xs]


# ------------------------------------------------------------------ CFO, TsfOscillator

SERIES = walk(700, 31, nans=(5, 40, 333), zeros=(90, 91, 400))
# A far-off level with small moves: the pivot keeps the sums small.
OFFSET = [1e7 + v for v in walk(500, 8, start=0.0)]


@pytest.mark.parametrize("period", [2, 3, 14, 50])
@pytest.mark.parametrize("cls, ahead", [(q.CFO, False), (q.TsfOscillator, True)])
@pytest.mark.parametrize("xs", [SERIES, OFFSET], ids=["walk", "offset"])
def test_forecast_oscillators_match_the_reference(cls, ahead, period, xs):
    both_paths(lambda: cls(period), xs, reference(Forecast(period, ahead), xs))


FORECAST_TABLE = [
    # (class, period, inputs, outputs): period 2 fits the line through the two
    # newest values, so the fitted value is the newest and the forecast 2*new - old.
    (q.CFO, 2, [1.0, 2.0, 4.0, 3.0], [None, 0.0, 0.0, 0.0]),
    (q.TsfOscillator, 2, [1.0, 2.0, 4.0, 3.0], [None, -50.0, -50.0, 50.0 * 2 / 3]),
    (q.CFO, 3, [5.0, 5.0, 5.0, 5.0], [None, None, 0.0, 0.0]),
    (q.TsfOscillator, 3, [1.0, 2.0, 3.0], [None, None, -100.0 / 3]),
    # A zero price repeats the last output; the next price is measured
    # against a window that holds the zero: (2 - (2*2 - 0)) * 100 / 2.
    (q.TsfOscillator, 2, [1.0, 2.0, 0.0, 2.0], [None, -50.0, -50.0, -100.0]),
    # A zero as the period-th input: no output, none to repeat.
    (q.CFO, 2, [1.0, 0.0, 3.0], [None, None, 0.0]),
    # The line through (2, 0, 4) reaches 3 at the newest point.
    (q.CFO, 3, [1.0, NAN, INF, 2.0, 0.0, 4.0], [None, None, None, None, None, 25.0]),
]


@pytest.mark.parametrize("cls, period, xs, want", FORECAST_TABLE)
def test_forecast_worked_examples(cls, period, xs, want):
    both_paths(lambda: cls(period), xs, want)


def test_forecast_on_a_line_and_readiness_after_a_zero():
    b = 0.75
    line = [10.0 + b * t for t in range(40)]
    cfo, tsf = q.CFO(14), q.TsfOscillator(14)
    for t, x in enumerate(line):
        c, f = cfo.update(x), tsf.update(x)
        if t >= 13:
            assert c == pytest.approx(0.0, abs=1e-11)
            assert f == pytest.approx(-100.0 * b / x, rel=1e-11)
    # A zero as the period-th input fills the window but leaves the class unready.
    o = q.CFO(3)
    assert update_rows(o, [1.0, 2.0, 0.0]) == [None, None, None]
    assert not o.is_ready()
    assert o.update(5.0) is not None and o.is_ready()


def bits(v):
    return None if v is None else struct.pack("<d", v)


# Long finite stretches (the batch runs them several segments of the window
# at a time), zero prices inside and at their edges, NaN holes, and a flat run.
LONG = walk(3000, 41, nans=(700, 701, 1900), zeros=(64, 65, 66, 1200, 2999))
LONG[2200:2500] = [LONG[2199]] * 300


@pytest.mark.parametrize("period", [2, 3, 7, 20, 64])
@pytest.mark.parametrize("cls", [q.CFO, q.TsfOscillator])
@pytest.mark.parametrize("cuts", [(), (65, 1200, 1201), (13, 999, 2300)], ids=["whole", "at-zeros", "elsewhere"])
def test_forecast_batch_pieces_equal_the_updates(cls, period, cuts):
    """The batch, whole or cut into pieces (the last output carried from one
    piece to the next over a zero price), then updates, bit for bit as updates
    alone, readiness included."""
    want = update_rows(cls(period), LONG + [0.0, 101.0])
    o, got, edges = cls(period), [], [0, *cuts, len(LONG)]
    for a, b in zip(edges, edges[1:]):
        got += [None if v != v else v for v in o.batch(LONG[a:b])]
    got += [o.update(0.0), o.update(101.0)]
    assert [bits(v) for v in got] == [None if v is None or v != v else bits(v) for v in want]


@pytest.mark.parametrize("cls", [q.CFO, q.TsfOscillator])
def test_forecast_batch_readiness_on_a_fit_that_is_not_a_number(cls):
    # Sums that overflow fit NaN: an output all the same, which a zero price repeats.
    xs = [1e308, -1e308, 1e308, 0.0]
    o = cls(2)
    o.batch(xs)
    u = cls(2)
    update_rows(u, xs)
    assert o.is_ready() == u.is_ready()


# ------------------------------------------------------------------ RVI (vigor), Inertia

CANDLES = candles(400, seed=17)


@pytest.mark.parametrize("period", [1, 3, 10])
def test_rvi_matches_the_reference(period):
    both_paths(lambda: q.RVI(period), CANDLES, reference(Vigor(period), CANDLES), ("open", "high", "low", "close"))


RVI_TABLE = [
    # (period, candles, outputs)
    # Closing at the high from the low: every body equals its range.
    (2, [candle(1.0 + i, 3.0 + i, 1.0 + i, 3.0 + i) for i in range(6)], [None] * 4 + [1.0, 1.0]),
    (2, [candle(3.0 + i, 3.0 + i, 1.0 + i, 1.0 + i) for i in range(6)], [None] * 4 + [-1.0, -1.0]),
    # period 1: the weighted bodies over the weighted ranges of four candles.
    (1, [candle(1, 3, 1, 2), candle(2, 2, 1, 1), candle(1, 4, 0, 3), candle(3, 4, 2, 4)],
     [None, None, None, ((1 + ((-1 - 1) + ((2 + 2) + 1))) / 6) / ((2 + ((1 + 1) + ((4 + 4) + 2))) / 6)]),
    # No range: nothing to divide by, nothing to repeat.
    (1, [bar(5.0)] * 6, [None] * 6),
    # Four flat candles after a moving one: the range sum falls to 0 and the
    # last output comes back.
    (1, [candle(1, 3, 1, 2)] * 4 + [bar(2.0)] * 4, [None] * 3 + [0.5] * 5),
]


@pytest.mark.parametrize("period, rows, want", RVI_TABLE)
def test_rvi_worked_examples(period, rows, want):
    both_paths(lambda: q.RVI(period), rows, want, ("open", "high", "low", "close"))


def test_rvi_flat_stream_stays_unready():
    o = q.RVI(1)
    update_rows(o, [bar(5.0)] * 8)
    assert not o.is_ready()


@pytest.mark.parametrize("rvi, lin", [(14, 20), (2, 2), (3, 5), (5, 3)])
def test_inertia_matches_the_reference(rvi, lin):
    rows = candles(300, seed=rvi * 7 + lin)
    both_paths(lambda: q.Inertia(rvi, lin), rows, reference(InertiaRef(rvi, lin), rows),
               ("open", "high", "low", "close"))


@pytest.mark.parametrize("bad_at", [0, 1, 150, 899])
def test_inertia_batch_stops_at_a_bad_candle_with_the_rows_before_applied(bad_at):
    # Long enough for the regression window's rows to run several segments
    # at a time; a high below the low fails the row.
    rows = candles(900, seed=29)
    o, h, lo, c = columns(rows, ("open", "high", "low", "close"))
    h[bad_at] = lo[bad_at] - 1.0
    obj = q.Inertia(3, 5)
    with pytest.raises(ValueError, match="^invalid candle"):
        obj.batch(o, h, lo, c)
    want = update_rows(q.Inertia(3, 5), rows[:bad_at] + rows[bad_at + 1:] + rows[:50])
    got = batch_rows(obj.batch(*(col[bad_at + 1:] for col in (o, h, lo, c)))) + update_rows(obj, rows[:50])
    assert [bits(v) for v in got] == [bits(v) for v in want[bad_at:]]


def test_inertia_of_a_rising_close():
    # A close that rises every candle puts all the deviation on the up side:
    # the index is 100 from its first value, and so is the fitted line.
    rows = [bar(10.0 + i) for i in range(8)]
    assert update_rows(q.Inertia(2, 3), rows) == [None] * 4 + [100.0] * 4


# ------------------------------------------------------------------ ProjectionOscillator

PROJECTION_TABLE = [
    # (period, candles, outputs); the bands of the first two are (12, 9) and (15, 7).
    (2, [candle(9, 10, 8, 9), candle(10, 12, 9, 12)], [None, 100.0]),
    (2, [candle(9, 10, 8, 9), candle(10, 12, 9, 9)], [None, 0.0]),
    (2, [candle(9, 10, 8, 9), candle(10, 12, 9, 10.5)], [None, 50.0]),
    (3, [candle(9, 10, 8, 9), candle(10, 14, 9, 10), candle(9, 12, 7, 11)], [None, None, 50.0]),
    (3, [candle(9, 10, 8, 9), candle(10, 14, 9, 10), candle(9, 12, 7, 7)], [None, None, 0.0]),
    # Identical candles without range: flat bands give 50.
    (3, [bar(4.0)] * 5, [None, None, 50.0, 50.0, 50.0]),
]


@pytest.mark.parametrize("period, rows, want", PROJECTION_TABLE)
def test_projection_worked_examples(period, rows, want):
    both_paths(lambda: q.ProjectionOscillator(period), rows, want, ("high", "low", "close"))


@pytest.mark.parametrize("period", [2, 5, 14])
def test_projection_matches_the_reference(period):
    rows = CANDLES[:200]
    both_paths(lambda: q.ProjectionOscillator(period), rows, reference(Projection(period), rows),
               ("high", "low", "close"))


# ------------------------------------------------------------------ PGO

PGO_TABLE = [
    # (period, candles, outputs). The second true range reaches back to the
    # previous close: max(16 - 14.5, |16 - 10|, |14.5 - 10|) = 6; the average
    # of (2, 6) is 4 and the close average 12.75.
    (2, [candle(10, 11, 9, 10), candle(15, 16, 14.5, 15.5)], [None, (15.5 - 12.75) / 4.0]),
    # period 1: the close is its own average.
    (1, [candle(10, 11, 9, 10), candle(10, 12, 10, 11)], [0.0, 0.0]),
    # A flat candle over and over: no true range, nothing to divide by.
    (3, [bar(7.0)] * 6, [None] * 6),
]


@pytest.mark.parametrize("period, rows, want", PGO_TABLE)
def test_pgo_worked_examples(period, rows, want):
    both_paths(lambda: q.PGO(period), rows, want, ("high", "low", "close"))


@pytest.mark.parametrize("period", [1, 3, 14])
def test_pgo_matches_the_reference(period):
    rows = CANDLES[:250]
    both_paths(lambda: q.PGO(period), rows, reference(PgoRef(period), rows), ("high", "low", "close"))


def test_pgo_holds_its_output_while_the_range_average_is_zero():
    o = q.PGO(1)
    assert update_rows(o, [candle(10, 11, 9, 10), bar(10.0)]) == [0.0, 0.0]
    assert o.is_ready()
    flat = q.PGO(2)
    update_rows(flat, [bar(7.0)] * 5)
    assert not flat.is_ready()


# ------------------------------------------------------------------ DPO

DPO_SERIES = walk(600, 13, nans=(3, 77, 78), zeros=(120,))


@pytest.mark.parametrize("period", [1, 2, 3, 4, 7, 20])
def test_dpo_matches_the_reference(period):
    both_paths(lambda: q.DPO(period), DPO_SERIES, reference(DpoRef(period), DPO_SERIES))


def test_dpo_worked_examples():
    xs = [float(v) for v in (3, 8, 1, 9, 4, 6, 2, 7, 5, 10, 12, 11, 0, 14, 13, 16, 15, 19, 17, 18, 20)]
    d = q.DPO(20)
    out = update_rows(d, xs[:20])
    mean = sum(xs[:20]) / 20
    assert out == [None] * 19 + [xs[8] - mean] and d.value == out[19]
    # DPO(1): x[t-1] - x[t]; DPO(2): x[t-2] - (x[t-1] + x[t]) / 2.
    assert update_rows(q.DPO(1), xs[:5]) == [None] + [xs[t - 1] - xs[t] for t in range(1, 5)]
    assert update_rows(q.DPO(2), xs[:6]) == [None] * 2 + [xs[t - 2] - (xs[t - 1] + xs[t]) / 2 for t in range(2, 6)]


def test_dpo_agrees_with_talib():
    talib = pytest.importorskip("talib")
    np = pytest.importorskip("numpy")
    xs = walk(3000, 4)
    ours = np.array(q.DPO(20).batch(xs))
    theirs = talib.DPO(np.array(xs), 20)
    both = ~np.isnan(ours) & ~np.isnan(theirs)
    assert both.sum() > 2900
    assert np.allclose(ours[both], theirs[both], rtol=0, atol=1e-9)


# ------------------------------------------------------------------ DisparityIndex

DISPARITY_TABLE = [
    (3, [1.0, 2.0, 3.0], [None, None, 50.0]),
    (3, [-1.0, 0.0, 1.0], [None, None, 0.0]),
    (2, [4.0, NAN, 2.0, 6.0], [None, None, ((2.0 - 3.0) * 100.0) / 3.0, 50.0]),
    # The price is its own average: 0 divided by a negative average is -0.0.
    (1, [5.0, -2.0], [0.0, -0.0]),
]


@pytest.mark.parametrize("period, xs, want", DISPARITY_TABLE)
def test_disparity_worked_examples(period, xs, want):
    both_paths(lambda: q.DisparityIndex(period), xs, want)


@pytest.mark.parametrize("period", [1, 2, 14])
def test_disparity_matches_the_reference(period):
    # Long enough to cross the average's exact re-summation (every 16 * period).
    xs = walk(900, 21, start=0.0, nans=(10, 500))
    want = reference(DisparityRef(period), xs)
    both_paths(lambda: q.DisparityIndex(period), xs, want)


# ------------------------------------------------------------------ Qstick


def test_qstick_worked_example_and_reference():
    both_paths(lambda: q.Qstick(2), [candle(1, 2, 1, 2), candle(1, 4, 1, 4)], [None, 2.0], ("open", "close"))
    rows = CANDLES[:500]
    sma = Sma(10)
    both_paths(lambda: q.Qstick(10), rows, [sma(c[3] - c[0]) for c in rows], ("open", "close"))


def test_qstick_batch_reads_open_and_close_only():
    # The row spans its open and close, so an open above the close is a valid
    # row; only a non-finite price fails, after the earlier rows were applied.
    o = q.Qstick(2)
    assert batch_rows(o.batch([5.0, 1.0], [1.0, 5.0])) == [None, 0.0]
    for bad in ([1.0, NAN, 3.0], [1.0, INF, 3.0]):
        o = q.Qstick(2)
        with pytest.raises(ValueError, match="^invalid candle: open, high, low, close must all be finite$"):
            o.batch(bad, [2.0, 2.0, 2.0])
        assert o.update(candle(2, 4, 2, 4)) == (1.0 + 2.0) / 2


def test_qstick_agrees_with_talib():
    talib = pytest.importorskip("talib")
    np = pytest.importorskip("numpy")
    rows = candles(3000, seed=2)
    o, c = (np.array(col) for col in columns(rows, ("open", "close")))
    ours = np.array(q.Qstick(10).batch(o, c))
    theirs = talib.QSTICK(o, c, 10)
    both = ~np.isnan(ours) & ~np.isnan(theirs)
    assert both.sum() > 2900
    assert np.allclose(ours[both], theirs[both], rtol=0, atol=1e-9)
