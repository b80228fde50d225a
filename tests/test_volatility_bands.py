"""Bollinger bands, their derivatives and the TTM squeeze: worked examples,
references written from the rules, the fast batch and the rules particular to
each class."""

import math
import random

import pytest

import quorix as q
from contract import as_rows, assert_rows, bar, candles, prices, same, update_rows as updates, walk
from helpers import Sma, fma, owes_residue, residue_floor, strands_pivot, sums_about_mean

NAN, INF = math.nan, math.inf


# ---------------------------------------------------------------- references


class BollingerRef:
    """The Bollinger window: sums of deviations from a pivot (the first value),
    the leaving value taken out before the new one goes in, and the pivot moved
    to the window mean (its value when flat; sums rebuilt from +0.0) every n
    accepted values, and besides, without restarting that count, when the
    value leaving strands it or the sums owe the residue rule a rebuild (the
    squares entered and left since the last move, against the central sum;
    a move whose own sums owe one carries NaN, which owes none)."""

    def __init__(self, n, k=2.0):
        self.n, self.k = n, k
        self.ring, self.head, self.filled = [0.0] * n, 0, 0
        self.pivot, self.ds, self.dq, self.since = None, 0.0, 0.0, 0
        self.carried, self.floor = 0.0, 0.0

    def held(self):
        return self.ring[self.head:] + self.ring[: self.head] if self.filled == self.n else self.ring[: self.filled]

    def owes(self):
        return owes_residue(self.carried, 0.0, self.ds, self.dq, self.n, self.floor)

    def recentre(self):
        self.pivot, self.ds, self.dq = sums_about_mean(self.held())
        self.floor, self.carried = residue_floor(self.pivot, self.n), self.dq
        if self.owes():
            self.carried = NAN

    def update(self, x):
        if not math.isfinite(x):
            return None
        n = self.n
        gone = None
        if self.filled == n:
            gone = self.ring[self.head]
            d = gone - self.pivot
            a1, a2 = self.ds - d, self.dq - d * d
            self.ring[self.head] = x
            e = x - self.pivot
            self.ds, self.dq = e + a1, e * e + a2
            self.carried = (self.carried + d * d) + e * e
        else:
            self.ring[self.head] = x
            if self.pivot is None:
                self.pivot, self.floor = x, residue_floor(x, n)
            e = x - self.pivot
            self.ds, self.dq = e + self.ds, e * e + self.dq
            self.carried += e * e
            self.filled += 1
        self.since += 1
        self.head = (self.head + 1) % n
        if self.since >= n:
            self.recentre()
            self.since = 0
        elif gone is not None and (self.owes() or strands_pivot(gone, self.held())):
            self.recentre()
        if self.filled < n:
            return None
        m, qq = self.ds / n, self.dq / n
        mean = self.pivot + m
        var = qq - m * m
        sd = math.sqrt(var if var > 0 else 0.0)
        w = self.k * sd
        return (mean + w, mean, mean - w, sd)


def ref_bands(xs, n, k=2.0):
    r = BollingerRef(n, k)
    return [r.update(x) for x in xs]


def ref_bandwidth(xs, n, k=2.0):
    out = []
    for bb in ref_bands(xs, n, k):
        out.append(None if bb is None else (0.0 if bb[1] == 0 else (bb[0] - bb[2]) / bb[1]))
    return out


def ref_percent_b(xs, n, k=2.0):
    out = []
    for x, bb in zip(xs, ref_bands(xs, n, k)):
        if bb is None:
            out.append(None)
            continue
        w = bb[0] - bb[2]
        out.append(0.5 if w == 0 else (x - bb[2]) / w)
    return out


def ref_double(xs, n, ki, ko):
    out = []
    for bb in ref_bands(xs, n, ko):
        if bb is None:
            out.append(None)
            continue
        v = bb[3] * ki
        out.append((bb[0], bb[1] + v, bb[1], bb[1] - v, bb[2]))
    return out


class AtrRef:
    """Wilder's ATR: the mean of the first n true ranges (from -0.0), then
    fma(atr, n - 1, tr) * (1 / n)."""

    def __init__(self, n):
        self.n, self.prev, self.seed, self.count, self.atr = n, None, -0.0, 0, None

    def update(self, h, lo, c):
        if self.prev is None:
            tr = h - lo
        else:
            tr = max(h - lo, abs(h - self.prev), abs(lo - self.prev))
        self.prev = c
        if self.atr is not None:
            if math.isfinite(self.atr) and math.isfinite(tr):
                self.atr = fma(self.atr, self.n - 1.0, tr) * (1.0 / self.n)
            else:  # fma of an infinite term is that infinity
                self.atr = (self.atr * (self.n - 1.0) + tr) * (1.0 / self.n)
            return self.atr
        self.seed = tr + self.seed
        self.count += 1
        if self.count == self.n:
            self.atr = self.seed / self.count
        return self.atr


def midpoint(a, b):
    half = 8.988465674311579e307
    if abs(a) <= half and abs(b) <= half:
        return (a + b) * 0.5
    return a * 0.5 + b * 0.5


def ref_ttm(cs, n, bb_mult=2.0, kc_mult=1.5):
    bands, sma, atr = BollingerRef(n, bb_mult), Sma(n), AtrRef(n)
    hs, ls, cl, out = [], [], [], []
    nf = float(n)
    sum_x = 0.5 * ((nf - 1.0) * nf)
    den = ((((nf + nf) - 1.0) * ((nf - 1.0) * nf)) / 6.0) * nf - sum_x * sum_x
    for _, h, lo, c, _, _ in cs:
        hs, ls, cl = (hs + [h])[-n:], (ls + [lo])[-n:], (cl + [c])[-n:]
        bb, s, a = bands.update(c), sma.update(c), atr.update(h, lo, c)
        if a is None or bb is None or s is None:
            out.append(None)
            continue
        width = a * kc_mult
        squeeze = 1.0 if (s - width <= bb[2] and bb[0] <= width + s) else 0.0
        j = midpoint(s, midpoint(max(hs), min(ls)))
        sy = sxy = 0.0
        for i, v in enumerate(cl):
            sy += v - j
            sxy += float(i) * (v - j)
        slope = (sxy * nf - sy * sum_x) / den
        intercept = (sy - sum_x * slope) / nf
        out.append((squeeze, (nf - 1.0) * slope + intercept))
    return out


def columns(cs):
    return [c[1] for c in cs], [c[2] for c in cs], [c[3] for c in cs]


def level_shifted(n, seed):
    """A walk far from zero with small steps: the running sums lose bits fast,
    so the re-centring schedule shows in the last bits."""
    return walk(n, seed, start=1e7, step=0.01)


# ---------------------------------------------------------------- BollingerBands

BANDS_EXAMPLES = [
    # (period, multiplier, inputs, outputs)
    (3, 2.0, [1.0, 2.0, 3.0, 4.0],
     [None, None, (3.632993161855452, 2.0, 0.36700683814454793, 0.816496580927726),
      (4.6329931618554525, 3.0, 1.367006838144548, 0.816496580927726)]),
    (3, 2.0, [1.0, NAN, 2.0, INF, 3.0],
     [None, None, None, None, (3.632993161855452, 2.0, 0.36700683814454793, 0.816496580927726)]),
    (4, 1.5, [7.25] * 6, [None, None, None] + [(7.25, 7.25, 7.25, 0.0)] * 3),
    (1, 3.0, [5.5, -2.0, 1e300], [(5.5, 5.5, 5.5, 0.0), (-2.0, -2.0, -2.0, 0.0), (1e300, 1e300, 1e300, 0.0)]),
    # The re-centring sum starts from +0.0, so a window of one -0.0 has a +0.0 middle.
    (1, 2.0, [-0.0], [(0.0, 0.0, 0.0, 0.0)]),
]


@pytest.mark.parametrize("period, k, xs, want", BANDS_EXAMPLES)
def test_bollinger_examples(period, k, xs, want):
    assert_rows(updates(q.BollingerBands(period, k), xs), want)
    assert_rows(q.BollingerBands(period, k).batch(xs), want)


def falling(n, seed, step=0.02, drift=-0.08):
    """A geometric walk that falls by orders of magnitude: 8 % a step on
    average, with steps of 2 % about that."""
    rnd = random.Random(seed)
    lp, out = math.log(100.0), []
    for _ in range(n):
        lp += rnd.gauss(drift, step)
        out.append(math.exp(lp))
    return out


@pytest.mark.parametrize("period", [1, 2, 3, 20, 64, 200])
def test_bollinger_matches_reference(period):
    for xs in (prices(900, seed=period), level_shifted(900, period), falling(900, period)):
        xs = list(xs)
        xs[period + 3] = NAN
        assert_rows(updates(q.BollingerBands(period, 1.7), xs), ref_bands(xs, period, 1.7))


# A window whose level has fallen by orders of magnitude since its pivot was
# last set holds deviations far below the squares its sums carried: without
# the residue rule the exact routes read that residue (at period 200 a
# standard deviation 1.5 % of the level off, at 511 one ten orders of
# magnitude off). Every route reads a fresh object's bands to 1e-8 of the
# window's magnitude, and the routes agree bit for bit. (The rule lets the
# squares carried reach 2^23 times the central sum, counting each term once;
# but each step rounds at the size of the running sum, which in such a window
# is up to its length times its terms, so a window just short of a rebuild
# may read its variance 1e-8 off: 4e-9 of the window's magnitude at 511.)
@pytest.mark.parametrize("period, seed", [(200, 1), (200, 3), (511, 1), (511, 2)])
def test_bands_read_a_fresh_window_where_the_level_falls(period, seed):
    xs = falling(4000, seed)
    batch = as_rows(q.BollingerBands(period, 2.0).batch(xs))
    full = slice(period - 1, None)  # (update gives None where batch gives NaN)
    assert_rows(updates(q.BollingerBands(period, 2.0), xs)[full], batch[full])
    for r in range(period - 1, len(xs), period // 7):
        window = xs[r - period + 1 : r + 1]
        want = as_rows(q.BollingerBands(period, 2.0).batch(window))[-1]
        scale = max(window)
        assert all(abs(g - w) <= 1e-8 * scale for g, w in zip(batch[r], want)), (r, batch[r], want)
    # The classes that embed the window take the same rows.
    for make in (lambda: q.BollingerBandwidth(period, 2.0), lambda: q.PercentB(period, 2.0),
                 lambda: q.DoubleBollinger(period, 1.0, 2.0)):
        assert_rows(updates(make(), xs)[full], as_rows(make().batch(xs))[full])


def test_bollinger_after_fast_batch_is_a_fresh_window_of_the_tail():
    xs = level_shifted(100, 3)
    fast = q.BollingerBands(20)
    fast.batch_fast(xs)
    fresh = q.BollingerBands(20)
    updates(fresh, xs[80:])
    more = level_shifted(30, 4)
    assert_rows(updates(fast, more), updates(fresh, more))
    assert fast.is_ready()


@pytest.mark.parametrize("period", [2, 5, 16, 17, 50])
def test_bollinger_fast_rows_agree_with_reference(period):
    # The kernel moves its pivot by carried sums between exact re-pivots, so
    # its rows agree with the exact ones to rounding relative to the input's
    # magnitude, also after a jump from one level to another.
    xs = level_shifted(3000, period) + walk(3000, period, start=-50.0, step=3.0)
    got = as_rows(q.BollingerBands(period, 2.5).batch_fast(xs))
    want = ref_bands(xs, period, 2.5)
    assert all(all(map(math.isnan, r)) for r in got[: period - 1])
    atol = 1e-9 * max(abs(x) for x in xs)
    for g, w in zip(got[period - 1:], want[period - 1:]):
        assert all(abs(a - b) <= atol for a, b in zip(g, w)), (g, w)


def test_bollinger_agrees_with_talib():
    talib = pytest.importorskip("talib")
    np = pytest.importorskip("numpy")
    xs = np.array(prices(2000, seed=21))
    upper, middle, lower = talib.BBANDS(xs, 20, 2.0, 2.0, 0)
    for method in ("batch", "batch_fast"):
        got = as_rows(getattr(q.BollingerBands(20, 2.0), method)(xs))
        for i in range(19, len(xs)):
            for a, b in zip(got[i][:3], (upper[i], middle[i], lower[i])):
                assert abs(a - b) <= 1e-9 * abs(b)


# ---------------------------------------------------------------- derivatives

DERIVATIVE_EXAMPLES = [
    # (class, args, inputs, outputs)
    (q.BollingerBandwidth, (3, 2.0), [1.0, 2.0, 3.0], [None, None, 1.632993161855452]),
    (q.BollingerBandwidth, (2,), [-1.0, 1.0], [None, 0.0]),  # middle 0: 0.0, not a division
    (q.BollingerBandwidth, (2,), [-1.0, 1.0, -1.0], [None, 0.0, 0.0]),
    (q.PercentB, (3, 2.0), [1.0, 2.0, 3.0], [None, None, 0.8061862178478972]),
    (q.PercentB, (3, 2.0), [4.0] * 5, [None, None, 0.5, 0.5, 0.5]),  # zero width: 0.5
    (q.PercentB, (10, 1.0), [1.0] * 9 + [10.0], [None] * 9 + [2.0000000000000004]),  # not clamped
    (q.DoubleBollinger, (3, 1.0, 2.0), [1.0, 2.0, 3.0],
     [None, None, (3.632993161855452, 2.8164965809277263, 2.0, 1.183503419072274, 0.36700683814454793)]),
]


@pytest.mark.parametrize("cls, args, xs, want", DERIVATIVE_EXAMPLES)
def test_derivative_examples(cls, args, xs, want):
    assert_rows(updates(cls(*args), xs), want)
    assert_rows(cls(*args).batch(xs), want)


@pytest.mark.parametrize("period", [1, 2, 7, 20])
def test_derivatives_match_reference(period):
    xs = list(level_shifted(700, period + 40)) + prices(300, seed=period)
    xs[11] = NAN
    assert_rows(updates(q.BollingerBandwidth(period, 1.25), xs), ref_bandwidth(xs, period, 1.25))
    assert_rows(updates(q.PercentB(period, 0.75), xs), ref_percent_b(xs, period, 0.75))
    assert_rows(updates(q.DoubleBollinger(period, 0.5, 2.25), xs), ref_double(xs, period, 0.5, 2.25))


def test_value_keeps_the_last_result():
    for cls in (q.BollingerBandwidth, q.PercentB):
        obj = cls(2)
        assert obj.value is None
        last = updates(obj, [1.0, 3.0])[-1]
        assert obj.update(NAN) is None and same(obj.value, last)
        obj.batch([INF, NAN])
        assert same(obj.value, last)
        obj.reset()
        assert obj.value is None


def test_double_bollinger_short_batch_is_all_nan():
    m = q.DoubleBollinger(5).batch([1.0, 2.0, 3.0])
    assert m.shape == (3, 5) and all(math.isnan(v) for r in as_rows(m) for v in r)


# ---------------------------------------------------------------- TtmSqueeze

TTM_EXAMPLES = [
    # (period, candles (open, high, low, close), outputs)
    (2, [(9, 10, 8, 9), (10, 11, 9, 10), (11.5, 12, 10, 11.5)], [None, (1.0, 0.5), (1.0, 0.875)]),
    # The Bollinger upper band 25 is above the channel's upper edge 15 + 1.5 * ATR.
    (2, [(10, 10, 9.9, 10), (20, 20, 19.9, 20)], [None, (0.0, 5.025)]),
]


@pytest.mark.parametrize("period, rows, want", TTM_EXAMPLES)
def test_ttm_examples(period, rows, want):
    cs = [(float(o), float(h), float(lo), float(c), 0.0, 0) for o, h, lo, c in rows]
    assert_rows(updates(q.TtmSqueeze(period), cs), want)
    assert_rows(q.TtmSqueeze(period).batch(*columns(cs)), want)


@pytest.mark.parametrize("period, bb, kc", [(2, 2.0, 1.5), (5, 1.0, 0.5), (20, 2.0, 1.5), (33, 2.5, 3.0)])
def test_ttm_matches_reference(period, bb, kc):
    cs = candles(600, seed=period)
    want = ref_ttm(cs, period, bb, kc)
    assert_rows(updates(q.TtmSqueeze(period, bb, kc), cs), want)
    if period >= 5:
        assert {r[0] for r in want if r is not None} == {0.0, 1.0}  # both states occur


def test_ttm_reference_level_uses_the_safe_midpoint():
    # HH + LL overflows; halving each first keeps the reference level finite.
    cs = [bar(c, high=1.5e308, low=3e307) for c in (3e307, 3.1e307, 3.2e307, 3.05e307)]
    got = updates(q.TtmSqueeze(2, 2.0, 1.0), cs)
    assert_rows(got, ref_ttm(cs, 2, 2.0, 1.0))
    assert all(math.isfinite(v) for r in got[1:] for v in r)


def test_ttm_batch_row_error_keeps_earlier_rows():
    cs = candles(30, seed=2)
    h, lo, c = columns(cs)
    obj = q.TtmSqueeze(5)
    bad = list(c)
    bad[12] = h[12] + 1.0  # close above high
    with pytest.raises(ValueError, match=r"^invalid candle: high must be >= open and >= close$"):
        obj.batch(h, lo, bad)
    twin = q.TtmSqueeze(5)
    updates(twin, cs[:12])
    assert_rows(updates(obj, cs[12:]), updates(twin, cs[12:]))
