"""Dispersion measures and the relative volatility index: worked examples,
references written from the rules, and the rules particular to each class."""

import math
from collections import deque

import pytest

import quorix as q
from contract import assert_rows, bar, candles, prices, same, update_rows as updates, walk
from helpers import Ema, fma, owes_residue, residue_floor, strands_pivot, sums_about_mean

NAN, INF = math.nan, math.inf


# ---------------------------------------------------------------- references


class StdWindow:
    """The population deviation window: sums of deviations from a pivot (the
    first value), the leaving value out before the new one in, the pivot moved
    to the window mean (sums from +0.0) every n pushes, warm-up included, and
    also, the count left as it is, when the value leaving strands the pivot or
    the sums owe the residue rule a rebuild (the squares entered and left since
    the last move, against the central sum; a move whose own sums owe one
    carries NaN, which owes none)."""

    def __init__(self, n):
        self.n, self.vals, self.pivot, self.ds, self.dq, self.since = n, deque(), None, 0.0, 0.0, 0
        self.carried, self.floor = 0.0, 0.0

    def push(self, x):
        gone = None
        if len(self.vals) == self.n:
            gone = self.vals.popleft()
            d = gone - self.pivot
            self.ds, self.dq = self.ds - d, self.dq - d * d
            self.carried += d * d
        self.vals.append(x)
        if self.pivot is None:
            self.pivot, self.floor = x, residue_floor(x, self.n)
        d = x - self.pivot
        self.ds, self.dq = d + self.ds, d * d + self.dq
        self.carried += d * d
        self.since += 1
        if self.since == self.n:
            self.rebuild()
            self.since = 0
        elif gone is not None and (self.owes() or strands_pivot(gone, self.vals)):
            self.rebuild()

    def owes(self):
        return owes_residue(self.carried, 0.0, self.ds, self.dq, self.n, self.floor)

    def rebuild(self):
        self.pivot, self.ds, self.dq = sums_about_mean(self.vals)
        self.floor, self.carried = residue_floor(self.pivot, self.n), self.dq
        if self.owes():
            self.carried = math.nan

    def full(self):
        return len(self.vals) == self.n

    def sd(self):
        m = self.ds / self.n
        var = self.dq / self.n - m * m
        return math.sqrt(var) if var > 0 else 0.0


def ref_stddev(xs, n):
    w, out = StdWindow(n), []
    for x in xs:
        if not math.isfinite(x):
            out.append(None)
            continue
        w.push(x)
        out.append(w.sd() if w.full() else None)
    return out


def ref_ulcer(xs, n):
    """Window maximum by a scan of the last n values; squared drawdowns summed
    by adding and subtracting, re-summed from -0.0 every n pushes; the root of
    a sum that rounding took below zero is 0, and so is that of a window
    without drawdowns, whatever residue the sum keeps."""
    win, sq, s, since, out = deque(maxlen=n), deque(), 0.0, 0, []
    for x in xs:
        if not math.isfinite(x):
            out.append(None)
            continue
        win.append(x)
        if len(win) < n:
            out.append(None)
            continue
        m = max(win)
        if len(sq) == n:
            s = s - sq.popleft()
        d = (x - m) * 100.0 / m if m != 0 else 0.0
        sq.append(d * d)
        s = d * d + s
        since += 1
        if since == n:
            t = -0.0
            for v in sq:
                t += v
            s, since = t, 0
        held = s if any(v != 0.0 for v in sq) else 0.0
        out.append(math.sqrt(max(held, 0.0) / n) if len(sq) == n else None)
    return out


def ref_chaikin(cs, ema_n, roc_n):
    ema, win, out = Ema(ema_n), deque(maxlen=roc_n + 1), []
    for _, h, lo, _, _, _ in cs:
        a = ema.update(h - lo)
        if a is None or not math.isfinite(a):
            out.append(None)
            continue
        win.append(a)
        if len(win) <= roc_n:
            out.append(None)
            continue
        old = win[0]
        out.append(0.0 if old == 0 else (a - old) / old * 100.0)
    return out


def ref_rvi(xs, n):
    w, prev, up_seed, down_seed, ua, da, out = StdWindow(n), None, [], [], None, None, []
    for x in xs:
        if not math.isfinite(x):
            out.append(None)
            continue
        w.push(x)
        if not w.full():
            prev = x
            out.append(None)
            continue
        sd = w.sd()
        up, down = (sd if x > prev else 0.0), (sd if x < prev else 0.0)
        prev = x
        if ua is not None:
            ua, da = fma(ua, n - 1.0, up) / n, fma(da, n - 1.0, down) / n
        else:
            up_seed.append(up)
            down_seed.append(down)
            if len(up_seed) < n:
                out.append(None)
                continue
            su = sdn = -0.0
            for v in up_seed:
                su += v
            for v in down_seed:
                sdn += v
            ua, da = su / n, sdn / n
        t = da + ua
        out.append(50.0 if t == 0 else ua * 100 / t)
    return out


def spiky(n, seed):
    """A walk far from zero with occasional large jumps: the running sums lose
    bits, so the rebuild schedules show in the last bits."""
    base = walk(n, seed, start=1e6, step=0.5)
    return [v * (3.0 if i % 97 == 5 else 1.0) for i, v in enumerate(base)]


# ---------------------------------------------------------------- StdDev

# StdDev(3) over this series reaches the window 3, 3, 3 with sums whose
# variance rounds to -2.2e-16: the deviation is 0.0, not NaN.
NEGATIVE_VARIANCE = [3.0, 0.3, 0.001, 7.0, 3.0, 3.0, 3.0]

STDDEV_EXAMPLES = [
    (4, [1.0, 2.0, 3.0, 4.0], [None, None, None, 1.118033988749895]),  # population variance 1.25
    (1, [5.0, -3.25, 1e300], [0.0, 0.0, 0.0]),
    (3, [2.5] * 5, [None, None, 0.0, 0.0, 0.0]),
    (2, [1.0, NAN, 3.0, INF, 3.0], [None, None, 1.0, None, 0.0]),
]


@pytest.mark.parametrize("period, xs, want", STDDEV_EXAMPLES)
def test_stddev_examples(period, xs, want):
    assert_rows(updates(q.StdDev(period), xs), want)
    assert_rows(ref_stddev(xs, period), want)


def test_stddev_variance_rounded_below_zero_gives_zero():
    out = updates(q.StdDev(3), NEGATIVE_VARIANCE)
    assert same(out[-1], 0.0)
    assert_rows(out, ref_stddev(NEGATIVE_VARIANCE, 3))
    assert same(q.BollingerBands(3).batch(NEGATIVE_VARIANCE)[6][3], 0.0)


@pytest.mark.parametrize("period", [1, 2, 5, 20, 63])
def test_stddev_matches_reference_and_bollinger_window(period):
    xs = spiky(1200, period)
    xs[17] = NAN
    got = updates(q.StdDev(period), xs)
    assert_rows(got, ref_stddev(xs, period))
    # The same window arithmetic as the Bollinger bands' deviation column.
    assert_rows(got, [None if r is None else r[3] for r in updates(q.BollingerBands(period), xs)])


def test_stddev_agrees_with_talib():
    talib = pytest.importorskip("talib")
    np = pytest.importorskip("numpy")
    xs = np.array(prices(3000, seed=4))
    want = talib.STDDEV(xs, 20, 1.0)
    got = q.StdDev(20).batch(xs)
    assert all(abs(g - w) <= 1e-9 for g, w in zip(got[19:], want[19:]))


# ---------------------------------------------------------------- UlcerIndex

# UlcerIndex(4): at the tenth value the window is 100 four times, yet the
# running sum, after the 2500 of the 50.0 and a tiny drawdown left it, stands
# at -1e-14. The index is 0.0, not the NaN root of a negative number.
ROUNDED_BELOW_ZERO = [99.99999999, 100.0, 100.0, 50.0, 100.0, 99.9999999, 100.0, 100.0, 100.0, 100.0]

ULCER_EXAMPLES = [
    (2, [10.0, 8.0, 9.0], [None, None, 14.142135623730951]),  # drawdowns -20 % and 0 %
    (1, [3.0, 1.0, 7.0], [0.0, 0.0, 0.0]),
    (2, [0.0, 0.0, 0.0, -1.0], [None, None, 0.0, 0.0]),  # window maximum 0: a zero term
    (2, [10.0, NAN, 8.0, -INF, 9.0], [None, None, None, None, 14.142135623730951]),
    (4, ROUNDED_BELOW_ZERO, [None] * 6 + [25.0, 0.0, 0.0, 0.0]),  # sqrt(2500 / 4) first
]


@pytest.mark.parametrize("period, xs, want", ULCER_EXAMPLES)
def test_ulcer_examples(period, xs, want):
    assert_rows(updates(q.UlcerIndex(period), xs), want)
    assert_rows(ref_ulcer(xs, period), want)


def test_ulcer_sum_rounded_below_zero_gives_zero():
    obj = q.UlcerIndex(4)
    out = updates(obj, ROUNDED_BELOW_ZERO)
    assert same(out[-1], 0.0) and same(obj.value, 0.0)
    # The re-summation at the next push restores an exact sum.
    assert same(obj.update(100.0), 0.0)


@pytest.mark.parametrize("period", [1, 2, 3, 14, 40])
def test_ulcer_matches_reference(period):
    for xs in (prices(1500, seed=period), spiky(1500, period), [float(v % 7) for v in range(300)]):
        xs = list(xs)
        xs[period + 2] = NAN
        assert_rows(updates(q.UlcerIndex(period), xs), ref_ulcer(xs, period))


def test_ulcer_first_value_at_twice_the_period_less_one():
    for period in (1, 2, 5, 9):
        out = updates(q.UlcerIndex(period), prices(40, seed=period))
        assert [i for i, v in enumerate(out) if v is not None][0] == 2 * period - 2


# ---------------------------------------------------------------- ChaikinVolatility

CHAIKIN_EXAMPLES = [
    # (ema_period, roc_period, (high, low) rows, outputs)
    (1, 1, [(10.0, 8.0), (11.0, 8.0)], [None, 50.0]),  # (3 - 2) / 2 * 100
    (1, 1, [(5.0, 5.0), (6.0, 4.0), (6.0, 5.0)], [None, 0.0, -50.0]),  # an average 0 back: +0.0
    # Ranges 1, 3, 1: seed 2, then fma(2/3, 1, (1/3) * 2) = 1.3333333333333335.
    (2, 1, [(10.0, 9.0), (10.0, 7.0), (10.0, 9.0)], [None, None, -33.33333333333333]),
]


@pytest.mark.parametrize("ema_n, roc_n, hl, want", CHAIKIN_EXAMPLES)
def test_chaikin_examples(ema_n, roc_n, hl, want):
    cs = [bar(lo, high=h, low=lo) for h, lo in hl]
    assert_rows(updates(q.ChaikinVolatility(ema_n, roc_n), cs), want)
    highs, lows = [h for h, _ in hl], [lo for _, lo in hl]
    assert_rows(q.ChaikinVolatility(ema_n, roc_n).batch(highs, lows), want)


@pytest.mark.parametrize("ema_n, roc_n", [(1, 1), (10, 10), (3, 17), (25, 2)])
def test_chaikin_matches_reference(ema_n, roc_n):
    cs = candles(800, seed=ema_n + roc_n)
    assert_rows(updates(q.ChaikinVolatility(ema_n, roc_n), cs), ref_chaikin(cs, ema_n, roc_n))


def test_chaikin_overflowing_range_is_skipped():
    # high - low overflows to infinity: no value, nothing changes.
    obj, twin = q.ChaikinVolatility(1, 1), q.ChaikinVolatility(1, 1)
    assert obj.update(bar(-1.7e308, high=1.7e308, low=-1.7e308)) is None
    rows = [bar(8.0, high=10.0, low=8.0), bar(8.0, high=11.0, low=8.0)]
    assert_rows(updates(obj, rows), updates(twin, rows))
    assert math.isnan(obj.batch([1.7e308], [-1.7e308])[0])


def test_chaikin_batch_checks_rows_in_order():
    obj = q.ChaikinVolatility(1, 1)
    with pytest.raises(ValueError, match=r"^invalid candle: open, high, low, close must all be finite$"):
        obj.batch([10.0, 11.0, NAN], [8.0, 9.0, 9.0])
    with pytest.raises(ValueError, match=r"^invalid candle: high must be >= low$"):
        obj.batch([12.0, 10.0], [9.0, 10.5])
    # The rows before each failure were applied: ranges 2, 2, 3 so far.
    assert obj.update(bar(7.0, high=10.0, low=7.0)) == 0.0


def test_chaikin_agrees_with_talib():
    talib = pytest.importorskip("talib")
    np = pytest.importorskip("numpy")
    cs = candles(3000, seed=6)
    h, lo = np.array([c[1] for c in cs]), np.array([c[2] for c in cs])
    want = talib.CVI(h, lo, 10, 10)
    got = q.ChaikinVolatility(10, 10).batch(h, lo)
    assert all(abs(g - w) <= 1e-9 for g, w in zip(got[19:], want[19:]))


# ---------------------------------------------------------------- RVIVolatility

RVI_EXAMPLES = [
    (2, [1.0, 2.0, 3.0], [None, None, 100.0]),  # each window deviation 0.5, all of it up
    (2, [3.0, 2.0, 1.0], [None, None, 0.0]),
    (2, [5.0, 5.0, 5.0], [None, None, 50.0]),  # no change: both sides 0
    # A NaN is skipped: its neighbours are compared with each other.
    (2, [1.0, NAN, 2.0, NAN, 3.0], [None, None, None, None, 100.0]),
    # Seeds (0.5 + 0) / 2 up and (0 + 0.5) / 2 down; then deviation 1.0 up:
    # (0.625, 0.125); then 1.5 down: (0.3125, 0.8125).
    (2, [1.0, 2.0, 1.0, 3.0, 0.0], [None, None, 50.0, 83.33333333333333, 27.77777777777778]),
]


@pytest.mark.parametrize("period, xs, want", RVI_EXAMPLES)
def test_rvi_examples(period, xs, want):
    assert_rows(updates(q.RVIVolatility(period), xs), want)
    assert_rows(ref_rvi(xs, period), want)


@pytest.mark.parametrize("period", [2, 3, 10, 31])
def test_rvi_matches_reference(period):
    for xs in (prices(1500, seed=period), spiky(1500, period + 1)):
        xs = list(xs)
        xs[period] = INF
        assert_rows(updates(q.RVIVolatility(period), xs), ref_rvi(xs, period))


def test_rvi_agrees_with_talib():
    talib = pytest.importorskip("talib")
    np = pytest.importorskip("numpy")
    xs = np.array(prices(3000, seed=12))
    want = talib.RVI(xs, 10, 10)
    got = q.RVIVolatility(10).batch(xs)
    assert all(abs(g - w) <= 1e-9 for g, w in zip(got[18:], want[18:]))
