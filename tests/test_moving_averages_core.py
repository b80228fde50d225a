"""EMA, WMA, SMMA, DEMA, TEMA, TRIMA, HMA, EHMA, VWMA, ZLEMA and ZeroLagMACD:
worked examples, straight-from-the-rules references, and the rules of the
vector batch paths."""

import math
import random

import pytest

import quorix as q
from contract import assert_rows, bar, batch_rows, noisy, same, update_rows as updates, walk
from helpers import Ema, Sma, dwarfs, fma, wma_resums, wma_sums

NAN = math.nan
INF = math.inf


# ------------------------------------------------------------------ references


class Wma:
    def __init__(self, period):
        self.p, self.ring, self.head, self.filled = period, [0.0] * period, 0, 0
        self.num, self.sum, self.wraps = 0.0, 0.0, 0
        self.den = ((period + 1.0) * period) * 0.5

    def _exact(self, window):
        w = -0.0
        for k, v in enumerate(window):
            w = w + (k + 1.0) * v
        return w

    def __call__(self, x):
        if not math.isfinite(x):
            return None
        p = self.p
        if self.filled < p:
            self.ring[self.head] = x
            self.head = (self.head + 1) % p
            self.sum = x + self.sum
            self.filled += 1
            if self.filled < p:
                return None
            self.num = self._exact(self.ring[self.head:] + self.ring[: self.head])
            return self.num / self.den
        old = self.ring[self.head]
        self.ring[self.head] = x
        self.num = (p * x) + (self.num - self.sum)
        self.sum = (self.sum - old) + x
        self.head += 1
        h = self.head % p
        window = self.ring[h:] + self.ring[:h]
        if wma_resums(old, x, window, self.num, self.sum):
            self.num, self.sum = wma_sums(window)
        if self.head == p:
            self.head, self.wraps = 0, self.wraps + 1
            if self.wraps == 16:
                self.num, self.sum = wma_sums(self.ring)
                self.wraps = 0
        return self.num / self.den


def smma_ref(p, xs):
    out, value, seed, count = [], None, 0.0, 0
    for x in xs:
        if not math.isfinite(x):
            out.append(None)
        elif value is not None:
            value = (x + ((-1.0 + p) * value)) / p
            out.append(value)
        else:
            seed, count = x + seed, count + 1
            if count == p:
                value = seed / count
            out.append(value)
    return out


def dema_ref(p, xs):
    e1, e2, out = Ema(p), Ema(p), []
    for x in xs:
        a = e1(x)
        b = e2(a) if a is not None and math.isfinite(a) else None
        out.append(None if b is None else (a + a) - b)
    return out


def tema_ref(p, xs):
    e1, e2, e3, out = Ema(p), Ema(p), Ema(p), []
    for x in xs:
        a = e1(x)
        b = e2(a) if a is not None and math.isfinite(a) else None
        c = e3(b) if b is not None and math.isfinite(b) else None
        out.append(None if c is None else ((3.0 * a) - (3.0 * b)) + c)
    return out


def trima_ref(n, xs):
    first, second, out = Sma(n - n // 2), Sma(n // 2 + 1), []
    for x in xs:
        a = first(x)
        out.append(None if a is None else second(a))
    return out


def hull_lengths(n):
    return (1 if n == 1 else n // 2), max(1, math.floor(math.sqrt(n) + 0.5))


def hma_ref(n, xs):
    h, s = hull_lengths(n)
    half, full, root, out = Wma(h), Wma(n), Wma(s), []
    for x in xs:
        c, d = half(x), full(x)
        out.append(None if c is None or d is None else root((c + c) - d))
    return out


def ehma_ref(n, xs):
    h, s = hull_lengths(n)
    half, full, root, out = Ema(h), Ema(n), Ema(s), []
    for x in xs:
        if not math.isfinite(x):
            out.append(None)
            continue
        a, b = half(x), full(x)
        d = None if a is None or b is None else (a + a) - b
        out.append(root(d) if d is not None and math.isfinite(d) else None)
    return out


class Zlema:
    def __init__(self, p):
        self.lag, self.window, self.ema = (p - 1) // 2, [], Ema(p)

    def __call__(self, x):
        if not math.isfinite(x):
            return None
        if len(self.window) == self.lag + 1:
            self.window.pop(0)
        self.window.append(x)
        if len(self.window) < self.lag + 1:
            return None
        d = fma(x, 2.0, -self.window[0])
        return self.ema(d) if math.isfinite(d) else None


def zlema_ref(p, xs):
    z = Zlema(p)
    return [z(x) for x in xs]


def vwma_ref(p, pairs):
    """The three sums re-summed from -0.0 every p pairs, and also at once when
    the pair leaving (by its largest term) dwarfs every pair kept."""
    window, spv, sv, sp, since, out = [], 0.0, 0.0, 0.0, 0, []
    mag = lambda t: max(abs(t[0] * t[1]), abs(t[0]), abs(t[1]))
    for price, vol in pairs:
        gone = window.pop(0) if len(window) == p else None
        if gone is not None:
            a, b = gone
            spv, sv, sp = spv - a * b, sv - b, sp - a
        window.append((price, vol))
        sv, sp, spv, since = vol + sv, price + sp, (price * vol) + spv, since + 1
        if (gone is not None and dwarfs(mag(gone), [mag(t) for t in window])) or since >= p:
            spv = sv = sp = -0.0
            for a, b in window:
                spv, sv, sp = spv + a * b, sv + b, sp + a
        if since >= p:
            since = 0
        if len(window) < p:
            out.append(None)
        else:
            out.append(spv / sv if sv > 0 else sp / p)
    return out


# ------------------------------------------------------------------ worked examples


@pytest.mark.parametrize(
    "make, xs, want",
    [
        (lambda: q.EMA(3), [1, 2, 3, 4], [None, None, 2.0, 3.0]),
        (lambda: q.EMA(1), [5.0, -2.5, 7.25], [5.0, -2.5, 7.25]),
        (lambda: q.EMA(9), list(range(9)), [None] * 8 + [4.0]),
        (lambda: q.WMA(3), [1, 2, 3, 4], [None, None, 14 / 6, 20 / 6]),
        (lambda: q.WMA(1), [4.0, -1.5], [4.0, -1.5]),
        (lambda: q.SMMA(3), [1, 2, 3, 6], [None, None, 2.0, 10 / 3]),
        (lambda: q.SMMA(1), [4.0, -1.5], [4.0, -1.5]),
        (lambda: q.TEMA(1), [4.0, -1.5, 1e300], [4.0, -1.5, 1e300]),
        (lambda: q.TRIMA(1), [4.0, -1.5], [4.0, -1.5]),
        (lambda: q.TRIMA(4), [1, 2, 3, 4, 5], [None, None, None, 2.5, 3.5]),
        (lambda: q.TRIMA(5), [1, 2, 3, 4, 5], [None, None, None, None, 3.0]),
        (lambda: q.HMA(1), [4.0, -1.5, 1e308], [4.0, -1.5, None]),
        (lambda: q.EHMA(1), [4.0, -1.5, 1e308], [4.0, -1.5, None]),
        (lambda: q.ZLEMA(1), [3.0, 5.0, 4.0], [3.0, 5.0, 4.0]),
        (lambda: q.ZLEMA(3), [1.0, 2.0, 4.0, 8.0, 16.0], [None, None, None, 7.0, 15.5]),
    ],
)
def test_worked_examples(make, xs, want):
    assert_rows(updates(make(), xs), want)


def test_dema_two_by_hand():
    e1 = fma(2 / 3, 3.0, (1 - 2 / 3) * 1.5)
    e2 = (1.5 + e1) / 2
    assert_rows(updates(q.DEMA(2), [1, 2, 3]), [None, None, (e1 + e1) - e2])


def test_signed_zero_seeds():
    e, s = q.EMA(3), q.SMMA(3)
    assert math.copysign(1.0, updates(e, [-0.0] * 3)[-1]) == -1.0
    assert math.copysign(1.0, updates(s, [-0.0] * 3)[-1]) == 1.0


def test_zlema_lag_is_half_the_period_rounded_down():
    assert [q.ZLEMA(p).lag for p in (2, 10, 25)] == [0, 4, 12]


# ------------------------------------------------------------------ the rules, bit for bit


@pytest.mark.parametrize(
    "cls, period, ref",
    [
        (q.SMMA, 3, smma_ref),
        (q.SMMA, 14, smma_ref),
        (q.DEMA, 4, dema_ref),
        (q.TEMA, 3, tema_ref),
        (q.TRIMA, 4, trima_ref),
        (q.TRIMA, 7, trima_ref),
        (q.HMA, 4, hma_ref),
        (q.HMA, 9, hma_ref),
        (q.EHMA, 9, ehma_ref),
        (q.EHMA, 2, ehma_ref),
        (q.ZLEMA, 3, zlema_ref),
        (q.ZLEMA, 10, zlema_ref),
    ],
)
def test_updates_follow_the_rules(cls, period, ref):
    xs = noisy(40 * period + 50)
    xs[17] = NAN
    xs[31] = -INF
    assert_rows(updates(cls(period), xs), ref(period, xs))
    assert_rows(cls(period).batch(xs), ref(period, xs))


@pytest.mark.parametrize("period", [1, 2, 3, 8, 13])
def test_ema_and_wma_follow_the_rules(period):
    xs = noisy(40 * period + 20)
    xs[5] = NAN
    e, w = Ema(period), Wma(period)
    assert_rows(updates(q.EMA(period), xs), [e(x) for x in xs])
    assert_rows(updates(q.WMA(period), xs), [w(x) for x in xs])
    clean = [x for x in xs if math.isfinite(x)]
    e2 = Ema(period)
    assert_rows(q.EMA(period).batch(clean), [e2(x) for x in clean])


def test_wma_exact_recomputation_points():
    xs = noisy(2 * 17 + 2 * 16 + 5, seed=9)
    w, ref = q.WMA(2), Wma(2)
    for i, x in enumerate(xs):
        assert same(w.update(x), ref(x)), i


def test_zlema_two_is_ema_two_and_constants_are_exact():
    xs = walk(100)
    assert_rows(updates(q.ZLEMA(2), xs), updates(q.EMA(2), xs))
    assert all(v == 2.0 for v in updates(q.ZLEMA(7), [2.0] * 30)[9:])
    assert all(v == (0.0, 0.0, 0.0) for v in updates(q.ZeroLagMACD(), [2.0] * 60)[49:])


def test_zero_lag_macd_rows():
    xs = walk(200)
    fast, slow, sig = Zlema(12), Zlema(26), Zlema(9)
    want = []
    for x in xs:
        f, s = fast(x), slow(x)
        g = sig(f - s) if f is not None and s is not None else None
        want.append(None if g is None else (f - s, g, (f - s) - g))
    assert_rows(updates(q.ZeroLagMACD(), xs), want)
    assert_rows(q.ZeroLagMACD().batch(xs), want)


# ------------------------------------------------------------------ VWMA


def c(close, vol):
    return bar(close, volume=vol)


def test_vwma_examples():
    assert updates(q.VWMA(2), [c(10, 1), c(20, 3)]) == [None, 17.5]
    assert updates(q.VWMA(2), [c(10, 0), c(20, 0)]) == [None, 15.0]  # no volume: the plain mean
    assert updates(q.VWMA(1), [c(5.5, 2), c(6.5, 0)]) == [5.5, 6.5]
    assert q.VWMA(1).update(c(3.0, -0.0)) == 3.0


def test_vwma_follows_the_rules():
    rnd = random.Random(4)
    pairs = [(rnd.uniform(1, 1e4), rnd.choice([0.0, rnd.uniform(0, 1e6)])) for _ in range(300)]
    want = vwma_ref(7, pairs)
    v = q.VWMA(7)
    assert_rows([v.update(c(p, w)) for p, w in pairs], want)
    assert_rows(q.VWMA(7).batch([p for p, _ in pairs], [w for _, w in pairs]), want)


# ------------------------------------------------------------------ vector batch paths

def test_recursive_averages_keep_the_kernel_values():
    xs = walk(777)
    e = q.EMA(10)
    f = e.batch_fast(xs)
    assert same(e.value, f[-1])
    assert same(e.update(3.0), fma(e.alpha, 3.0, f[-1] * (1.0 - e.alpha)))
    s = q.SMMA(3)
    assert_rows(s.batch_fast([3.0, 6.0, 9.0]), [None, None, 6.0])
    assert s.update(12.0) == 8.0
    # The seed rows are the step's, bit for bit.
    assert same(q.DEMA(3).batch_fast([1, 2, 3, 4, 5])[4], updates(q.DEMA(3), [1, 2, 3, 4, 5])[4])
    assert all(math.isnan(v) for v in q.DEMA(3).batch_fast([1, 2, 3, 4]))
    t = walk(7)
    assert same(q.TEMA(3).batch_fast(t)[6], updates(q.TEMA(3), t)[6])
    assert same(q.EMA(12).batch_fast(xs)[11], q.EMA(12).batch(xs)[11])


@pytest.mark.parametrize(
    "make, tail",
    [(lambda: q.WMA(5), 5), (lambda: q.TRIMA(6), 6), (lambda: q.HMA(9), 11), (lambda: q.HMA(1), 1)],
)
def test_window_averages_replay_the_tail(make, tail):
    xs = walk(3000)
    fast, fresh = make(), make()
    fast.batch_fast(xs)
    updates(fresh, xs[-tail:])
    more = walk(200, seed=13)
    assert_rows(updates(fast, more), updates(fresh, more))


def _awkward_streams():
    xs = walk(2500, seed=21)
    holes = list(xs)
    for i in range(3, len(holes), 37):
        holes[i] = NAN
    holes[400], holes[401], holes[1200] = INF, -INF, NAN
    huge = [1.7e308 if i % 3 else -1.6e308 for i in range(300)] + walk(300, seed=4)
    tiny_and_big = [v * (1e90 if (i // 40) % 2 else 1e-90) for i, v in enumerate(walk(1500, seed=8))]
    zeros = [(-0.0 if i % 4 == 0 else 0.0) if i % 3 else float(i % 5 - 2) for i in range(700)]
    return {"holes": holes, "overflow": huge, "scales": tiny_and_big, "zeros": zeros, "clean": xs}


@pytest.mark.parametrize("period", [1, 2, 3, 8, 9, 20])
@pytest.mark.parametrize("kind", ["holes", "overflow", "scales", "zeros", "clean"])
def test_trima_batch_is_the_step_on_awkward_streams(period, kind):
    xs = _awkward_streams()[kind]
    more = walk(60, seed=3)
    # Whole, split in three at uneven points, and after a few updates.
    for cuts, primed in (((), 0), ((7, 1000), 0), ((), 5)):
        b, u = q.TRIMA(period), q.TRIMA(period)
        want = updates(u, xs)
        got = updates(b, xs[:primed])
        bounds = [primed, *[c for c in cuts if c > primed], len(xs)]
        for lo, hi in zip(bounds, bounds[1:]):
            got += batch_rows(b.batch(xs[lo:hi]))
        assert_rows(got, want)
        assert same(b.value, u.value)
        assert_rows(updates(b, more), updates(u, more))


@pytest.mark.parametrize("period", [4, 5])
def test_trima_batch_across_resummations(period):
    # Windows of 2 and 3 (4) or 3 and 3 (5): lengths around 16 laps of each.
    for n in range(30, 110, 7):
        xs = walk(n, seed=n)
        u = q.TRIMA(period)
        want = updates(u, xs)
        b = q.TRIMA(period)
        assert_rows(b.batch(xs), want)
        assert_rows(updates(b, walk(40)), updates(u, walk(40)))


@pytest.mark.parametrize("period", [1, 2, 3, 7, 16])
def test_wma_steady_run_across_wraps_and_holes(period):
    xs = walk(17 * period * 4 + 5, seed=period)
    for i in range(period + 1, len(xs), 11):
        xs[i] = NAN
    xs[3 * period] = INF
    for cut in (period - 1, period, 17 * period - 1, 17 * period + 2):
        b, u = q.WMA(period), q.WMA(period)
        want = updates(u, xs)
        assert_rows(batch_rows(b.batch(xs[:cut])) + batch_rows(b.batch(xs[cut:])), want)
        assert_rows(updates(b, walk(50)), updates(u, walk(50)))
