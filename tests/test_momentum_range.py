"""The range oscillators: Stochastic, WilliamsR, SMI, KasePermissionStochastic,
the CCI family, UltimateOscillator and BalanceOfPower. Plain-Python references
written from the rules, the worked examples as tables, and each class's own
rules (ties between equal extremes, held and fixed outputs, the re-summation
rhythm, the open column of BalanceOfPower)."""

import math
import random
from collections import deque

import pytest

import quorix as q
from contract import assert_rows, bar, candles, same, update_rows
from helpers import Ema, Sma, dwarfs, fma, sum_from_zero

HALF_MAX = 8.988465674311579e307


# ---------------------------------------------------------------- references


def _extremes(win, newest_wins):
    """Highest high and lowest low of (high, low) pairs, oldest first. Python's
    max/min keep the first of equal values: scanning the window reversed makes
    the newest one win."""
    seq = list(reversed(win)) if newest_wins else list(win)
    return max(h for h, _ in seq), min(lo for _, lo in seq)


class StochasticRef:
    def __init__(self, k, d):
        self.win, self.k, self.d = deque(maxlen=k), k, Sma(d)

    def __call__(self, c):
        _, h, lo, cl = c[:4]
        self.win.append((h, lo))
        if len(self.win) < self.k:
            return None
        hh, ll = _extremes(self.win, newest_wins=True)
        k = 50.0 if hh - ll == 0 else ((cl - ll) * 100.0) / (hh - ll)
        d = self.d(k)
        return None if d is None else (k, d)


class WilliamsRRef:
    def __init__(self, n):
        self.win, self.n = deque(maxlen=n), n

    def __call__(self, c):
        self.win.append((c[1], c[2]))
        if len(self.win) < self.n:
            return None
        hh, ll = _extremes(self.win, newest_wins=False)
        return -50.0 if hh - ll == 0 else ((hh - c[3]) * -100.0) / (hh - ll)


def midpoint(a, b):
    if abs(a) <= HALF_MAX and abs(b) <= HALF_MAX:
        return (a + b) * 0.5
    return a * 0.5 + b * 0.5


class SmiRef:
    def __init__(self, n, d, d2):
        self.win, self.n, self.last = deque(maxlen=n), n, None
        self.dist, self.dist2, self.rng, self.rng2 = Ema(d), Ema(d2), Ema(d), Ema(d2)

    def __call__(self, c):
        self.win.append((c[1], c[2]))
        if len(self.win) < self.n:
            return None
        hh, ll = _extremes(self.win, newest_wins=False)
        d1, r1 = self.dist(c[3] - midpoint(hh, ll)), self.rng(hh - ll)
        d2 = None if d1 is None else self.dist2(d1)
        r2 = None if r1 is None else self.rng2(r1)
        if d2 is None or r2 is None:
            return None
        if r2 <= 0:
            return self.last
        self.last = (d2 * 100.0) / (r2 * 0.5)
        return self.last


class KaseRef:
    def __init__(self, n, s):
        self.win, self.n, self.fast, self.slow = deque(maxlen=n), n, Ema(s), Ema(s)

    def __call__(self, c):
        self.win.append((c[1], c[2]))
        if len(self.win) < self.n:
            return None
        hh, ll = _extremes(self.win, newest_wins=False)
        raw = ((c[3] - ll) * 100.0) / (hh - ll) if hh > ll else 50.0
        f = self.fast(raw)
        s = None if f is None else self.slow(f)
        return None if s is None else (f, s)


def typical(c):
    return ((c[1] + c[2]) + c[3]) / 3.0


def mean_deviation(values, centre):
    acc = -0.0
    for v in values:
        acc += abs(v - centre)
    return acc / len(values)


class CciRef:
    """Running sum (subtract the leaving price, add the new one), re-summed
    from 0.0 when the price leaving dwarfs the window, and rebuilt from -0.0
    every `every` updates counting from the first (None: never). A flat
    window (every typical price the same) reads 0: its mean is its price."""

    def __init__(self, n, every=None, rebuild=True):
        self.n, self.tps, self.total, self.count = n, [], 0.0, 0
        self.every = (every or n) if rebuild else None

    def __call__(self, c):
        tp = typical(c)
        old = 0.0
        if len(self.tps) == self.n:
            old = self.tps.pop(0)
            self.total -= old
        self.tps.append(tp)
        self.total += tp
        if dwarfs(old, self.tps):
            self.total = sum_from_zero(self.tps)
        self.count += 1
        if self.every is not None and self.count % self.every == 0:
            acc = -0.0
            for v in self.tps:
                acc += v
            self.total = acc
        if len(self.tps) < self.n:
            return None
        if all(v == tp for v in self.tps):
            return 0.0
        mean = self.total / self.n
        md = mean_deviation(self.tps, mean)
        return 0.0 if md == 0 else (tp - mean) / (md * 0.015)


class StochasticCciRef:
    def __init__(self, n):
        self.cci, self.win, self.n = CciRef(n), deque(maxlen=n), n

    def __call__(self, c):
        v = self.cci(c)
        if v is None:
            return None
        self.win.append(v)
        if len(self.win) < self.n:
            return None
        lo, hi = min(self.win), max(self.win)
        return 50.0 if hi - lo == 0 else ((v - lo) / (hi - lo)) * 100.0


FLAT_ALPHA = 0.004162330905306971


def adaptive_alpha(window):
    change = window[-1] - window[0]
    vol = 0.0
    for a, b in zip(window, window[1:]):
        vol += abs(b - a)
    if vol > 0:
        s = min(1.0, abs(change) / vol) * 0.6021505376344085 + 0.06451612903225806
        return s * s
    return FLAT_ALPHA


class AdaptiveCciRef:
    def __init__(self, n):
        self.win, self.n, self.avg = deque(maxlen=n), n, None

    def __call__(self, c):
        tp = typical(c)
        self.win.append(tp)
        if len(self.win) < self.n:
            return None
        alpha = adaptive_alpha(list(self.win))
        if self.avg is None:
            acc = -0.0
            for v in self.win:
                acc += v
            self.avg = acc / self.n
        else:
            self.avg = (tp - self.avg) * alpha + self.avg
        md = mean_deviation(self.win, self.avg)
        # A flat window has nothing to measure: 0, whatever the average's lag.
        flat = all(v == tp for v in self.win)
        return (tp - self.avg) / (md * 0.015) if md > 0 and not flat else 0.0


class UltimateRef:
    """All pairs kept in a list; each window's sums move by the entering pair
    and the pair `w` places before it, and are re-summed from the window when
    the pair leaving dwarfs every pair kept (by its larger magnitude) or a sum
    is not finite."""

    def __init__(self, s, m, lg):
        self.windows, self.prev, self.pairs = (s, m, lg), None, []
        self.sums = [[0.0, 0.0] for _ in range(3)]

    def __call__(self, c):
        _, h, lo, cl = c[:4]
        if self.prev is None:
            self.prev = cl
            return None
        p, self.prev = self.prev, cl
        tl = lo if lo < p else p
        th = h if h > p else p
        self.pairs.append((cl - tl, th - tl))
        for w, s in zip(self.windows, self.sums):
            s[0] += cl - tl
            s[1] += th - tl
            if len(self.pairs) > w:
                old = self.pairs[-1 - w]
                s[0] -= old[0]
                s[1] -= old[1]
                kept = self.pairs[-w:]
                if dwarfs(max(map(abs, old)), [max(map(abs, p)) for p in kept]) or not (
                        math.isfinite(s[0]) and math.isfinite(s[1])):
                    s[0], s[1] = sum_from_zero(p[0] for p in kept), sum_from_zero(p[1] for p in kept)
        if len(self.pairs) < max(self.windows):
            return None
        (bs, ts), (bm, tm), (bl, tl_) = self.sums
        a_short = 2.0 if ts == 0 else (bs / ts) * 4.0
        a_mid = 1.0 if tm == 0 else (bm / tm) * 2.0
        a_long = 0.5 if tl_ == 0 else bl / tl_
        return ((a_mid + a_short) + a_long) * 100.0 / 7.0


def bop_ref(c):
    r = c[1] - c[2]
    return 0.0 if r == 0 else (c[3] - c[0]) / r


# ---------------------------------------------------------------- inputs


def chunky(n, seed=21):
    """Candles on a coarse grid: equal highs and lows in a window, flat
    stretches and windows without range are common."""
    rnd = random.Random(seed)
    out, c = [], 10.0
    for _ in range(n):
        o = c
        c = max(1.0, o + rnd.choice((-1.0, 0.0, 0.0, 1.0)))
        h = max(o, c) + rnd.choice((0.0, 0.0, 1.0))
        lo = min(o, c) - rnd.choice((0.0, 0.0, 1.0))
        out.append((o, h, lo, c, 0.0, 0))
    return out


def spiky(n, seed=31):
    """Candles whose sizes jump across magnitudes, so running sums drift and
    the re-summation rhythm shows in the low bits."""
    rnd = random.Random(seed)
    out = []
    for _ in range(n):
        scale = rnd.choice((1e-3, 1.0, 1e6))
        c = rnd.uniform(1.0, 2.0) * scale
        h = c + rnd.uniform(0.0, 1.0) * scale
        lo = c - rnd.uniform(0.0, 1.0) * scale
        out.append((c, h, lo, c, 0.0, 0))
    return out


def zeros(n, seed=41):
    """Candles on {-1, -0.0, 0.0, 1}: equal extremes that differ in the sign of
    zero, so the choice between them shows in the results."""
    rnd = random.Random(seed)
    grid = (-1.0, -0.0, 0.0, 1.0)
    out = []
    for _ in range(n):
        lo, c, h = sorted(rnd.choice(grid) for _ in range(3))
        out.append((c, h, lo, c, 0.0, 0))
    return out


DATA = {"walk": candles(700, seed=12), "chunky": chunky(700), "spiky": spiky(700), "zeros": zeros(700)}

REFERENCES = [
    (q.Stochastic, (14, 3), StochasticRef),
    (q.Stochastic, (1, 1), StochasticRef),
    (q.Stochastic, (5, 4), StochasticRef),
    (q.WilliamsR, (14,), WilliamsRRef),
    (q.WilliamsR, (3,), WilliamsRRef),
    (q.SMI, (5, 3, 3), SmiRef),
    (q.SMI, (13, 25, 2), SmiRef),
    (q.SMI, (2, 1, 1), SmiRef),
    (q.KasePermissionStochastic, (9, 3), KaseRef),
    (q.KasePermissionStochastic, (2, 1), KaseRef),
    (q.CCI, (20,), CciRef),
    (q.CCI, (3,), CciRef),
    (q.StochasticCCI, (14,), StochasticCciRef),
    (q.StochasticCCI, (4,), StochasticCciRef),
    (q.ADAPTIVECCI, (20,), AdaptiveCciRef),
    (q.ADAPTIVECCI, (2,), AdaptiveCciRef),
    (q.UltimateOscillator, (7, 14, 28), UltimateRef),
    (q.UltimateOscillator, (28, 14, 7), UltimateRef),
    (q.UltimateOscillator, (3, 1, 5), UltimateRef),
    (q.UltimateOscillator, (5, 5, 5), UltimateRef),
    (q.BalanceOfPower, (), lambda: bop_ref),
]


@pytest.mark.parametrize("data", list(DATA), ids=list(DATA))
@pytest.mark.parametrize("cls, args, ref", REFERENCES, ids=[f"{c.__name__}{a}" for c, a, _ in REFERENCES])
def test_matches_reference(cls, args, ref, data):
    xs = DATA[data]
    r = ref(*args)
    assert_rows(update_rows(cls(*args), xs), [r(c) for c in xs])


@pytest.mark.parametrize("args", [(7, 14, 28), (3, 1, 5), (40, 2, 9)])
def test_ultimate_batch_equals_update_where_sums_are_resummed(args):
    # Spiky candles leave many windows whose departing pair dwarfs the rest:
    # the column route's blocks that meet one run row by row, as update does.
    xs = DATA["spiky"] * 3
    cols = [[c[k] for c in xs] for k in (1, 2, 3)]
    assert_rows(q.UltimateOscillator(*args).batch(*cols), update_rows(q.UltimateOscillator(*args), xs))


# ---------------------------------------------------------------- the stochastic family


def test_stochastic_examples():
    # k_period = 1: the candle's own range; no range gives 50. d_period = 1: %D is %K.
    s = q.Stochastic(1, 1)
    assert s.update(bar(5.0, 8.0, 4.0)) == (25.0, 25.0)
    assert s.update(bar(3.0)) == (50.0, 50.0)
    # A flat window: %K = %D = 50, Williams %R = -50.
    s, w = q.Stochastic(3, 2), q.WilliamsR(3)
    outs = [(s.update(bar(7.0)), w.update(bar(7.0))) for _ in range(5)]
    assert outs[-1] == ((50.0, 50.0), -50.0)
    # A high leaves the window after k_period newer candles: highs 10, 5, 5, 5 with lows 1.
    s = q.Stochastic(3, 1)
    got = [s.update((3.0, h, 1.0, 3.0, 0.0, 0)) for h in (10.0, 5.0, 5.0, 5.0)]
    assert got == [None, None, ((2.0 * 100.0) / 9.0,) * 2, ((2.0 * 100.0) / 4.0,) * 2]


@pytest.mark.parametrize(
    "close, k, r",
    [(12.0, 100.0, -0.0), (2.0, 0.0, -100.0), (7.0, 50.0, -50.0), (4.5, 25.0, -75.0)],
)
def test_close_at_the_extremes(close, k, r):
    # Window: highs up to 12, lows down to 2.
    s, w = q.Stochastic(2, 1), q.WilliamsR(2)
    first = (8.0, 12.0, 6.0, 8.0, 0.0, 0)
    s.update(first)
    w.update(first)
    c = (close, max(close, 9.0), min(close, 2.0), close, 0.0, 0)
    assert same(s.update(c), (k, k))
    assert same(w.update(c), r)


def test_equal_extremes_of_opposite_sign():
    """Equal highs (lows) differ only in the sign of zero, which reaches the
    result: Stochastic keeps the newest of them, WilliamsR the oldest."""
    s = q.Stochastic(2, 1)
    s.update((0.0, 1.0, -0.0, 0.0, 0.0, 0))
    # ll is the newest +0.0: (-0.0 - 0.0) * 100 / 1 = -0.0 (the older -0.0 would give +0.0).
    # (%D is the average -0.0 + 0.0 = +0.0.)
    assert same(s.update((-0.0, 1.0, 0.0, -0.0, 0.0, 0)), (-0.0, 0.0))
    w = q.WilliamsR(2)
    w.update((-1.0, -0.0, -1.0, -1.0, 0.0, 0))
    # hh is the older -0.0: (-0.0 - 0.0) * -100 / 1 = +0.0 (the newer +0.0 would give -0.0).
    assert same(w.update((0.0, 0.0, -1.0, 0.0, 0.0, 0)), 0.0)


def test_smi_examples():
    # Flat from the first candle: the range is 0 on every step, so nothing is given.
    s = q.SMI(5, 3, 3)
    assert update_rows(s, [bar(4.0)] * 30) == [None] * 30
    assert not s.is_ready()
    # d = d2 = 1: the averages pass their input on. A close at the midpoint gives 0,
    # at the highest high 100, at the lowest low -100.
    s = q.SMI(1, 1, 1)
    assert [s.update(bar(c, 6.0, 2.0)) for c in (4.0, 6.0, 2.0)] == [0.0, 100.0, -100.0]
    # A range of 0 once a value exists holds the last value.
    s = q.SMI(2, 1, 1)
    outs = update_rows(s, [bar(5.0, 6.0, 2.0), bar(5.0, 6.0, 2.0), bar(5.0), bar(5.0), bar(5.0)])
    held = (1.0 * 100.0) / (4.0 * 0.5)
    assert outs == [None, held, held, held, held] and s.is_ready()


def test_smi_near_the_largest_double():
    # The midpoint of highs and lows near the largest double is taken in halves;
    # a sum first would overflow and leave no distance to smooth.
    hh, ll = 1.7e308, 1.0e308
    mid = hh * 0.5 + ll * 0.5
    s = q.SMI(1, 1, 1)
    assert s.update(bar(mid, hh, ll)) == 0.0
    close = mid + 1e306
    assert s.update(bar(close, hh, ll)) == ((close - mid) * 100.0) / ((hh - ll) * 0.5)


def test_kase_examples():
    # smooth = 1: the fast line is the raw value and the slow line the fast one.
    k = q.KasePermissionStochastic(2, 1)
    got = update_rows(k, [bar(5.0, 9.0, 1.0), bar(9.0, 9.0, 3.0), bar(3.0, 6.0, 3.0), bar(4.0), bar(4.0)])
    assert got == [None, (100.0, 100.0), (0.0, 0.0), ((1.0 * 100.0) / 3.0,) * 2, (50.0, 50.0)]
    # A window without range settles both lines at 50.
    k = q.KasePermissionStochastic(3, 2)
    assert update_rows(k, [bar(8.0)] * 6)[-1] == pytest.approx((50.0, 50.0), rel=1e-15)


# ---------------------------------------------------------------- the CCI family


def test_cci_examples():
    # Typical prices 1 .. 20: mean 10.5, mean deviation 5.
    c = q.CCI(20)
    outs = update_rows(c, [bar(float(k)) for k in range(1, 21)])
    assert outs[:19] == [None] * 19
    assert outs[19] == (20 - 10.5) / (5 * 0.015) and round(outs[19], 9) == 126.666666667
    # Identical candles: CCI 0, ADAPTIVECCI 0, StochasticCCI 50 on its flat CCI window.
    flat = [(3.0, 4.0, 2.0, 3.0, 0.0, 0)] * 30
    assert update_rows(q.CCI(5), flat)[-1] == 0.0
    assert update_rows(q.ADAPTIVECCI(5), flat)[-1] == 0.0
    assert update_rows(q.StochasticCCI(5), flat)[-1] == 50.0


def test_adaptive_cci_starts_from_the_window_mean():
    xs = candles(40, seed=2)
    for n in (2, 7, 20):
        first = [v for v in update_rows(q.ADAPTIVECCI(n), xs) if v is not None][0]
        assert same(first, [v for v in update_rows(q.CCI(n), xs) if v is not None][0])


def test_adaptive_cci_without_volatility():
    # Typical prices 1, 2, 3, 3, 3, 4: the fourth window (2, 3, 3) has an
    # efficiency ratio of 1; the fifth (3, 3, 3) none, so the 30-period rate
    # moves the average, and a flat window reads 0 though the average lags
    # behind its price; the sixth (3, 3, 4) measures around that average.
    a = q.ADAPTIVECCI(3)
    outs = update_rows(a, [bar(v) for v in (1.0, 2.0, 3.0, 3.0, 3.0, 4.0)])
    s = 1.0 * 0.6021505376344085 + 0.06451612903225806
    avg4 = (3.0 - 2.0) * (s * s) + 2.0
    avg5 = (3.0 - avg4) * FLAT_ALPHA + avg4
    assert avg5 != 3.0 and outs[4] == 0.0
    avg6 = (4.0 - avg5) * (s * s) + avg5
    md = (((-0.0 + abs(3.0 - avg6)) + abs(3.0 - avg6)) + abs(4.0 - avg6)) / 3
    assert outs[5] == (4.0 - avg6) / (md * 0.015)


def test_cci_rhythm_of_the_exact_sum():
    """The running sum is rebuilt every `period` updates. On drifting sums
    another rhythm, or none, changes the low bits: the data exposes the rhythm
    that test_matches_reference pins."""
    xs = DATA["spiky"]
    got = update_rows(q.CCI(5), xs)
    ref = CciRef(5)
    assert_rows(got, [ref(c) for c in xs])
    for other in (CciRef(5, rebuild=False), CciRef(5, every=10), CciRef(5, every=4)):
        assert any(not same(g, other(c)) for g, c in zip(got, xs))


# ---------------------------------------------------------------- UltimateOscillator


def test_ultimate_oscillator_examples():
    # No range anywhere: every true-range sum is 0, (1 + 2 + 0.5) * 100 / 7 = 50.
    assert update_rows(q.UltimateOscillator(2, 3, 4), [bar(9.0)] * 8)[4:] == [50.0] * 4
    # Closing at the true high every time gives 100; at the true low with a range, 0.
    up = [(c - 1.0, c, c - 2.0, c, 0.0, 0) for c in range(10, 20)]
    assert update_rows(q.UltimateOscillator(2, 3, 4), up)[4:] == [100.0] * 6
    down = [(c + 1.0, c + 2.0, c, c, 0.0, 0) for c in range(20, 10, -1)]
    assert update_rows(q.UltimateOscillator(2, 3, 4), down)[4:] == [0.0] * 6
    # A gap down: the previous close 10 is the true high, the low 6 the true low.
    u = q.UltimateOscillator(1, 1, 1)
    assert u.update(bar(10.0)) is None
    assert u.update((7.0, 8.0, 6.0, 7.0, 0.0, 0)) == ((0.25 * 2.0 + 0.25 * 4.0) + 0.25) * 100.0 / 7.0 == 25.0
    # After reset the next candle primes again.
    u.reset()
    assert u.update(bar(10.0)) is None and u.value is None


def test_ultimate_oscillator_weights_follow_argument_positions():
    xs = candles(80, seed=6)
    a, b = update_rows(q.UltimateOscillator(28, 14, 7), xs), update_rows(q.UltimateOscillator(7, 14, 28), xs)
    assert a[28:] != b[28:]
    # Equal windows: 100 times the common ratio.
    ref, got = UltimateRef(5, 5, 5), update_rows(q.UltimateOscillator(5, 5, 5), xs)
    ref_pairs = [ref(c) for c in xs]
    bp = sum(p[0] for p in ref.pairs[-5:])
    tr = sum(p[1] for p in ref.pairs[-5:])
    assert same(got[-1], ref_pairs[-1]) and got[-1] == pytest.approx(100.0 * bp / tr, rel=1e-12)


def test_ultimate_oscillator_sums_are_never_rebuilt():
    xs = DATA["spiky"]
    got = update_rows(q.UltimateOscillator(3, 4, 5), xs)
    rebuilt = []
    ref = UltimateRef(3, 4, 5)
    for c in xs:
        ref(c)
        if len(ref.pairs) < 5:
            rebuilt.append(None)
            continue
        ratios = []
        for w, k in zip((3, 4, 5), (4.0, 2.0, 1.0)):
            bp = tr = 0.0
            for b, t in ref.pairs[-w:]:
                bp += b
                tr += t
            ratios.append(0.5 * k if tr == 0 else (bp / tr) * k)
        rebuilt.append(((ratios[1] + ratios[0]) + ratios[2]) * 100.0 / 7.0)
    # Same quantity, other low bits: the running sums carry their history.
    assert any(not same(g, r) for g, r in zip(got, rebuilt))
    assert all(g == pytest.approx(r, abs=1e-3) for g, r in zip(got[5:], rebuilt[5:]))


# ---------------------------------------------------------------- BalanceOfPower


def test_balance_of_power_examples():
    b = q.BalanceOfPower()
    assert not b.is_ready()
    assert b.update((10, 12, 8, 11, 100, 0)) == 0.25
    assert b.update((10, 12, 8, 9, 100, 0)) == -0.25
    assert b.update((5, 5, 5, 5, 0, 0)) == 0.0
    # update checks the volume; batch takes no volume column.
    with pytest.raises(ValueError, match="^invalid candle: volume must be non-negative$"):
        b.update((10, 12, 8, 11, -1, 0))
    assert list(b.batch([10.0], [12.0], [8.0], [11.0])) == [0.25]


@pytest.mark.parametrize(
    "row, message",
    [
        ((math.nan, 12.0, 8.0, 11.0), "open, high, low, close must all be finite"),
        ((math.inf, 12.0, 8.0, 11.0), "open, high, low, close must all be finite"),
        ((13.0, 12.0, 8.0, 11.0), "high must be >= open and >= close"),
        ((7.0, 12.0, 8.0, 11.0), "low must be <= open and <= close"),
        ((7.0, 7.5, 8.0, 7.0), "high must be >= low"),
    ],
)
def test_balance_of_power_open_column(row, message):
    for at in (0, 2):
        cols = [[10.0, 10.0, 10.0] for _ in range(4)]
        cols[1] = [12.0] * 3
        cols[2] = [8.0] * 3
        for j, v in enumerate(row):
            cols[j][at] = v
        b = q.BalanceOfPower()
        with pytest.raises(ValueError) as info:
            b.batch(*cols)
        assert str(info.value) == "invalid candle: " + message
        # The rows before the failing one were applied.
        assert b.is_ready() is (at > 0)


def test_balance_of_power_long_batch_failing_late():
    # Rows in blocks before the failing one and the rows of its block before it stay applied.
    xs = candles(5000, seed=8)
    cols = [[x[j] for x in xs] for j in range(4)]
    want = [bop_ref(x) for x in xs]
    assert_rows(q.BalanceOfPower().batch(*cols), want)
    cols[1][4100] = math.nan
    b = q.BalanceOfPower()
    with pytest.raises(ValueError, match="^invalid candle: open, high, low, close must all be finite$"):
        b.batch(*cols)
    assert b.is_ready()


# ---------------------------------------------------------------- against TA-Lib


def _cross_check(ours, peer, start, tol):
    for i in range(start, len(peer)):
        assert abs(ours[i] - peer[i]) <= tol * max(1.0, abs(peer[i])), i


def test_against_talib():
    talib = pytest.importorskip("talib")
    np = pytest.importorskip("numpy")
    xs = candles(2000, seed=9)
    o, h, lo, c = (np.array([x[j] for x in xs]) for j in range(4))
    k, d = talib.STOCHF(h, lo, c, 14, 3, 0)
    m = q.Stochastic(14, 3).batch(h, lo, c)
    _cross_check([r[0] for r in m], k, 15, 1e-11)
    _cross_check([r[1] for r in m], d, 15, 1e-11)
    _cross_check(q.WilliamsR(14).batch(h, lo, c), talib.WILLR(h, lo, c, 14), 13, 1e-11)
    _cross_check(q.CCI(20).batch(h, lo, c), talib.CCI(h, lo, c, 20), 19, 1e-9)
    _cross_check(q.BalanceOfPower().batch(o, h, lo, c), talib.BOP(o, h, lo, c), 0, 0.0)
    _cross_check(q.UltimateOscillator(7, 14, 28).batch(h, lo, c), talib.ULTOSC(h, lo, c, 7, 14, 28), 28, 1e-11)
    smi, _ = talib.SMI(h, lo, c, 13, 2, 25, 9)
    _cross_check(q.SMI(13, 25, 2).batch(h, lo, c), smi, 60, 1e-9)
