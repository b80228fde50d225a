"""Cycle filters and oscillators: the worked examples, bit-for-bit agreement
with plain-Python references written from the rules, and each class's own
rules (start-up by presence, values that leave the double range, the clamps)."""

import math
from collections import deque

import pytest

import quorix as q
from contract import noisy, same, update_rows as updates, walk
from helpers import fma

NAN = math.nan
INF = math.inf
HALF_MAX = 8.988465674311579e307


# ------------------------------------------------------------------ references


def finite(x):
    return math.isfinite(x)


def mid(a, b):
    if abs(a) <= HALF_MAX and abs(b) <= HALF_MAX:
        return (a + b) * 0.5
    return a * 0.5 + b * 0.5


def max2(a, b):
    """max that gives its second operand when either is NaN."""
    return a if a > b else b


def min2(a, b):
    return a if a < b else b


class Smoother:
    def __init__(self, length):
        ang = 4.442882938158366 / length
        cs, e = math.cos(ang), math.exp(-ang)
        self.c3 = (-e) * e
        self.c2 = (e + e) * cs
        self.c1 = (1.0 - self.c2) - self.c3
        self.x1 = self.f1 = self.f2 = None

    def __call__(self, x):
        if self.x1 is not None and self.f1 is not None and self.f2 is not None:
            y = self.c3 * self.f2 + (self.c2 * self.f1 + self.c1 * mid(x, self.x1))
        else:
            y = x
        self.f2, self.f1, self.x1 = self.f1, y, x
        return y


class HighPass:
    def __init__(self, period):
        ang = 4.442212012175967 / period
        self.alpha = ((math.sin(ang) + math.cos(ang)) - 1.0) / math.cos(ang)
        self.x1 = self.x2 = None
        self.hp1 = self.hp2 = 0.0

    def __call__(self, x):
        if self.x1 is not None and self.x2 is not None:
            g = self.alpha * -0.5 + 1.0
            k, om = g * g, 1.0 - self.alpha
            y = ((om + om) * self.hp1 + ((x - (self.x1 + self.x1)) + self.x2) * k) - (om * om) * self.hp2
        else:
            y = 0.0
        self.hp2, self.hp1, self.x2, self.x1 = self.hp1, y, self.x1, x
        return y


class Roofing:
    def __init__(self, lp, hp):
        self.ss = Smoother(lp)
        b = 6.283185307179586 / hp
        self.alpha = ((math.sin(b) + math.cos(b)) - 1.0) / math.cos(b)
        self.x1, self.hp1 = None, 0.0

    def __call__(self, x):
        h = 0.0
        if self.x1 is not None:
            h = (1.0 - self.alpha) * self.hp1 + (x - self.x1) * (self.alpha * -0.5 + 1.0)
        self.hp1, self.x1 = h, x
        return self.ss(h) if finite(h) else None


class Decycler:
    def __init__(self, period):
        self.hp = HighPass(period)

    def __call__(self, x):
        return x - self.hp(x)


class DecyclerOsc:
    def __init__(self, fast, slow):
        self.f, self.s = Decycler(fast), Decycler(slow)

    def __call__(self, x):
        return self.f(x) - self.s(x)


class EvenBetterSine:
    def __init__(self, hp=40, ssf=10):
        self.ss = Smoother(ssf)
        b = 6.283185307179586 / hp
        self.alpha = (1.0 - math.sin(b)) / math.cos(b)
        self.g = mid(1.0, self.alpha)
        self.x1, self.hp1, self.s = None, 0.0, []

    def __call__(self, x):
        h = self.alpha * self.hp1 + (x - self.x1) * self.g if self.x1 is not None else 0.0
        self.x1, self.hp1 = x, h
        if not finite(h):
            return None
        self.s = [self.ss(h)] + self.s[:2]
        if len(self.s) < 3:
            return None
        s0, s1, s2 = self.s
        p = (s2 * s2 + (s1 * s1 + s0 * s0)) / 3.0
        if not p > 0:
            return 0.0
        w = ((s2 + (s0 + s1)) / 3.0) / math.sqrt(p)
        return 1.0 if w > 1.0 else -1.0 if w < -1.0 else w


class BandPass:
    def __init__(self, period, bandwidth=None, angle=None):
        self.beta = math.cos(6.283185307179586 / period)
        a = (12.566370614359172 * bandwidth) if angle is None else angle
        g = 1.0 / math.cos(a / period)
        self.alpha = g - math.sqrt(g * g - 1.0)
        self.x1 = self.x2 = None
        self.bp1 = self.bp2 = 0.0

    def value(self, x):
        if self.x2 is None:
            return 0.0
        a = self.alpha
        return ((1.0 + a) * self.beta) * self.bp1 + (x - self.x2) * ((1.0 - a) * 0.5) - a * self.bp2

    def shift(self, x, bp):
        self.x2, self.x1, self.bp2, self.bp1 = self.x1, x, self.bp1, bp

    def __call__(self, x):
        bp = self.value(x)
        self.shift(x, bp)
        return bp


class RunningWindow:
    """A window with a running sum that is re-summed (from 0.0, oldest first)
    only when it is not finite and every value held is."""

    def __init__(self, n):
        self.n, self.w, self.sum = n, deque(), 0.0

    def push(self, v):
        if len(self.w) == self.n:
            self.sum = self.sum - self.w.popleft()
        self.w.append(v)
        self.sum = v + self.sum
        if not finite(self.sum) and all(finite(u) for u in self.w):
            s = 0.0
            for u in self.w:
                s += u
            self.sum = s


class Emd:
    def __init__(self, period=20, fraction=0.1):
        self.bp = BandPass(period, angle=1.2566370614359172)
        self.p, self.f = period, fraction
        self.band, self.peaks, self.valleys = RunningWindow(2 * period), RunningWindow(50), RunningWindow(50)
        self.peak = self.valley = 0.0
        self.upper = self.lower = 0.0

    def __call__(self, x):
        b = self.bp
        bp = b.value(x)
        if b.bp1 > bp and b.bp1 > b.bp2:
            self.peak = b.bp1
        if bp > b.bp1 and b.bp2 > b.bp1:
            self.valley = b.bp1
        b.shift(x, bp)
        self.band.push(bp)
        self.peaks.push(self.peak)
        self.valleys.push(self.valley)
        if len(self.band.w) < 2 * self.p or len(self.peaks.w) < 50:
            return None
        self.upper = (self.f * self.peaks.sum) / 50.0
        self.lower = (self.valleys.sum * self.f) / 50.0
        return self.band.sum / (2.0 * self.p)


class Flex:
    def __init__(self, period, reflex):
        self.ss, self.p, self.reflex = Smoother(period * 0.5), period, reflex
        self.w, self.ms = deque(maxlen=period + 1), 0.0
        # a mean deviation within the smoother's rounding of the newest value is 0
        self.floor = 2.0**-46 / self.ss.c1

    def __call__(self, x):
        self.w.append(self.ss(x))
        if len(self.w) < self.p + 1:
            return None
        y = list(reversed(self.w))  # y[0] newest, y[p] oldest
        slope = (y[self.p] - y[0]) / self.p
        s = 0.0
        for i in range(1, self.p + 1):
            s = s + (((i * slope + y[0]) - y[i]) if self.reflex else (y[0] - y[i]))
        s = s / self.p
        if abs(s) < self.floor * abs(y[0]):
            s = 0.0
        self.ms = self.ms * 0.96 + (0.04 * s) * s
        return s / math.sqrt(self.ms) if self.ms > 0 else 0.0


class UniversalOsc:
    def __init__(self, period):
        self.ss, self.x1, self.x2, self.last, self.peak = Smoother(period), None, None, None, 0.0

    def __call__(self, x):
        if self.x2 is None:
            self.x2, self.x1 = self.x1, x
            return None
        w = (x - self.x2) * 0.5
        self.x2, self.x1 = self.x1, x
        if not finite(w):
            return self.last
        f = self.ss(w)
        a, b = self.peak * 0.991, abs(f)
        self.peak = b if math.isnan(a) else a if math.isnan(b) else max(a, b)
        out = 0.0
        if self.peak > 0:
            out = f / self.peak
            out = -1.0 if out < -1.0 else out
            out = 1.0 if out > 1.0 else out
        self.last = out
        return out


class Fisher:
    def __init__(self, period):
        self.w, self.p, self.sm, self.fisher = deque(maxlen=period), period, 0.0, None

    def __call__(self, x):
        self.w.append(x)
        if len(self.w) < self.p:
            return None
        hi, lo = max(self.w), min(self.w)
        p = fma((x - lo) / (hi - lo), 2.0, -1.0) if hi - lo > 0 else 0.0
        v = min2(0.999, max2(-0.999, fma(p, 0.33, self.sm * 0.67)))
        self.sm = v
        h = 0.5 * self.fisher if self.fisher is not None else 0.0
        self.fisher = fma(math.log((v + 1.0) / (1.0 - v)), 0.5, h)
        return self.fisher


class EhlersStoch:
    def __init__(self, period):
        self.r, self.w, self.p, self.last_p = Roofing(10, 48), deque(maxlen=period), period, None

    def __call__(self, x):
        y = self.r(x)
        if y is None:
            return None
        self.w.append(y)
        if len(self.w) < self.p:
            return None
        hi, lo = max(self.w), min(self.w)
        p = fma((y - lo) / (hi - lo), 2.0, -1.0) if hi - lo > 0 else 0.0
        r = mid(self.last_p, p) if self.last_p is not None else p
        self.last_p = p
        return r


class Cybernetic:
    def __init__(self, period):
        self.a = 2.0 / (period + 1.0)
        self.x, self.s, self.c = [], [], []

    def __call__(self, x):
        a = self.a
        self.x = [x] + self.x[:3]
        xs = self.x
        s = (xs[3] + (2 * xs[2] + (2 * xs[1] + x))) / 6.0 if len(xs) == 4 else x
        self.s = [s] + self.s[:2]
        if len(self.s) == 3 and len(self.c) == 2:
            g = (-0.5 * a) + 1.0
            k, m = g * g, 1.0 - a
            s0, s1, s2 = self.s
            c = ((m + m) * self.c[0] + (s2 + (s0 - (s1 + s1))) * k) - (m * m) * self.c[1]
        else:
            p1 = xs[1] if len(xs) > 1 else x
            p2 = xs[2] if len(xs) > 2 else x
            c = ((x - 2 * p1) + p2) * 0.25
        self.c = [c] + self.c[:1]
        return c


class Trendline:
    def __init__(self, period):
        self.a, self.x, self.t, self.count = 2.0 / (period + 1.0), [], [], 0

    def __call__(self, x):
        a = self.a
        self.count += 1
        self.x = [x] + self.x[:2]
        xs = self.x
        if self.count > 6:
            k0 = ((a * a) * (-0.25)) + a
            k1 = (0.5 * a) * a
            k2 = ((-0.75 * a) * a) + a
            m = 1.0 - a
            t = ((m + m) * self.t[0] + ((xs[1] * k1 + x * k0) - xs[2] * k2)) - (m * m) * self.t[1]
        else:
            p1 = xs[1] if len(xs) > 1 else x
            p2 = xs[2] if len(xs) > 2 else x
            t = ((x + 2 * p1) + p2) * 0.25
        self.t = [t] + self.t[:1]
        return t


class CenterOfGravity:
    def __init__(self, period):
        self.w, self.p = deque(maxlen=period), period

    def __call__(self, x):
        self.w.append(x)
        if len(self.w) < self.p:
            return None
        num = den = 0.0
        for i, v in enumerate(reversed(self.w)):
            num = num + (i + 1.0) * v
            den = den + v
        return (self.p + 1.0) * 0.5 - num / den if abs(den) > 2.220446049250313e-16 else 0.0


def reference(step, xs):
    """Outputs of a reference step, None for non-finite inputs (state untouched)."""
    return [step(x) if finite(x) else None for x in xs]


# ------------------------------------------------------------------ worked examples


# (object, inputs, outputs, tolerance): the outputs as the worked examples give
# them, to the digits they give.
EXAMPLES = [
    (q.SuperSmoother(10), [10, 11, 12, 13], [10.0, 11.0, 11.5378381022, 12.0026334115], 1e-10),
    (q.HIGHPASS(48), [10, 11, 13, 12], [0.0, 0.0, 0.913445179489, -1.07514960187], 1e-11),
    (q.HIGHPASS(1), [1, 2, 4, 3, 5], [0.0, 0.0, 10.1043597603, -178.998149526, 2117.28745547], 1e-8),
    (q.RoofingFilter(), [10, 11, 13, 12], [0.0, 0.938488231496, 1.54743668426, 1.92882493265], 1e-11),
    (q.Decycler(48), [10, 11, 13, 12], [10.0, 11.0, 12.0865548205, 13.0751496019], 1e-10),
    (q.DecyclerOscillator(10, 48), [10, 11, 13, 12], [0.0, 0.0, 0.247965464118, 0.0807370202249], 1e-12),
    (q.EVENBETTERSINE(), [10, 11, 13, 12, 10], [None, None, 0.793201210066, 0.964417691637, 0.995956613473], 1e-12),
    (q.EVENBETTERSINE(), [1, 2, 3, 4], [None, None, 0.7997, 0.9696], 1e-4),
    (q.EVENBETTERSINE(), [-1, -2, -3, -4], [None, None, -0.7997, -0.9696], 1e-4),
    (q.BANDPASS(20, 0.3), [1, 2, 3, 4, 5], [0.0, 0.0, 0.172728054028, 0.472901583928, 0.851661744937], 1e-12),
    (q.UNIVERSALOSC(), [1e308, 0.0, -1e308, 5.0], [None, None, None, 1.0], 0.0),
    (q.UNIVERSALOSC(), [3, 3, 3, 3], [None, None, 0.0, 0.0], 0.0),
    (q.FisherTransform(3), [1, 2, 3, 3], [None, None, 0.342828, 0.791374], 1e-6),
    (q.FisherTransform(1), [5, -3, 7], [0.0, 0.0, 0.0], 0.0),
    (q.InverseFisherTransform(), [0.0, 1e308], [0.0, 1.0], 0.0),
    (q.InverseFisherTransform(0.5), [2.0], [0.761594], 1e-6),
    (q.EhlersStochastic(3), [10, 11, 13, 12, 8, 9], [None, None, 1.0, 1.0, 0.0, -1.0], 0.0),
    (q.EhlersStochastic(1), [10, 11, 13], [0.0, 0.0, 0.0], 0.0),
    (q.CyberneticCycle(10), [1, 2, 3, 4], [0.0, 0.5, 0.8181818181818181, -0.2355372], 1e-7),
    (q.InstantaneousTrendline(10), [1, 2, 3, 4, 5, 6, 7], [1.0, 1.5, 2.0, 3.0, 4.0, 5.0, 6.0330579], 1e-7),
    (q.CenterOfGravity(3), [1, 2, 3, 4], [None, None, 0.3333333, 0.2222222], 1e-7),
    (q.CenterOfGravity(3), [5, 5, 5], [None, None, 0.0], 0.0),
    (q.CenterOfGravity(7), [0.1] * 7, [None] * 6 + [-8.9e-16], 1e-17),
    (q.CenterOfGravity(3), [1, -1, 0], [None, None, 0.0], 0.0),
    (q.CenterOfGravity(1), [4, -2], [0.0, 0.0], 0.0),
]


@pytest.mark.parametrize("obj, xs, want, tol", EXAMPLES, ids=[repr(e[0]) for e in EXAMPLES])
def test_worked_examples(obj, xs, want, tol):
    got = [obj.update(float(x)) for x in xs]
    assert len(got) == len(want)
    for g, w in zip(got, want):
        assert (g is None) == (w is None), (got, want)
        if w is not None:
            assert abs(g - w) <= tol * max(1.0, abs(w)), (got, want)


# ------------------------------------------------------------------ against the references


def with_gaps(xs):
    xs = list(xs)
    for i, v in ((3, NAN), (40, INF), (41, NAN), (97, -INF), (250, NAN)):
        if i < len(xs):
            xs[i] = v
    return xs


SERIES = {
    "walk": with_gaps(walk(700, seed=21)),
    "noisy": with_gaps(noisy(700, seed=4)),
    "steps": with_gaps([100.0 + 5.0 * ((i // 9) % 4) for i in range(300)]),
    # Values near the top of the double range drive the filters out of it.
    "huge": with_gaps([v * 1e304 for v in noisy(300, seed=8, scales=(1.0, 50.0))]),
}

CASES = [
    (lambda: q.SuperSmoother(10), lambda: Smoother(10)),
    (lambda: q.SuperSmoother(1), lambda: Smoother(1)),
    (lambda: q.HIGHPASS(), lambda: HighPass(48)),
    (lambda: q.HIGHPASS(5), lambda: HighPass(5)),
    (lambda: q.RoofingFilter(), lambda: Roofing(10, 48)),
    (lambda: q.RoofingFilter(3, 7), lambda: Roofing(3, 7)),
    (lambda: q.Decycler(30), lambda: Decycler(30)),
    (lambda: q.DecyclerOscillator(8, 30), lambda: DecyclerOsc(8, 30)),
    (lambda: q.EVENBETTERSINE(), lambda: EvenBetterSine()),
    (lambda: q.EVENBETTERSINE(15, 4), lambda: EvenBetterSine(15, 4)),
    (lambda: q.BANDPASS(), lambda: BandPass(20, 0.3)),
    (lambda: q.BANDPASS(8, 0.9), lambda: BandPass(8, 0.9)),
    (lambda: q.EmpiricalModeDecomposition(), lambda: Emd(20, 0.1)),
    (lambda: q.EmpiricalModeDecomposition(1, 1.0), lambda: Emd(1, 1.0)),
    (lambda: q.EmpiricalModeDecomposition(33, 0.7), lambda: Emd(33, 0.7)),
    (lambda: q.REFLEX(), lambda: Flex(20, True)),
    (lambda: q.REFLEX(1), lambda: Flex(1, True)),
    (lambda: q.REFLEX(9), lambda: Flex(9, True)),
    (lambda: q.TRENDFLEX(), lambda: Flex(20, False)),
    (lambda: q.TRENDFLEX(1), lambda: Flex(1, False)),
    (lambda: q.UNIVERSALOSC(), lambda: UniversalOsc(20)),
    (lambda: q.UNIVERSALOSC(3), lambda: UniversalOsc(3)),
    (lambda: q.FisherTransform(10), lambda: Fisher(10)),
    (lambda: q.FisherTransform(2), lambda: Fisher(2)),
    (lambda: q.InverseFisherTransform(0.05), lambda: (lambda x: math.tanh(x * 0.05))),
    (lambda: q.EhlersStochastic(20), lambda: EhlersStoch(20)),
    (lambda: q.EhlersStochastic(2), lambda: EhlersStoch(2)),
    (lambda: q.CyberneticCycle(10), lambda: Cybernetic(10)),
    (lambda: q.CyberneticCycle(1), lambda: Cybernetic(1)),
    (lambda: q.InstantaneousTrendline(10), lambda: Trendline(10)),
    (lambda: q.InstantaneousTrendline(1), lambda: Trendline(1)),
    (lambda: q.CenterOfGravity(10), lambda: CenterOfGravity(10)),
    (lambda: q.CenterOfGravity(2), lambda: CenterOfGravity(2)),
]


def alike(a, b):
    """The same output: both None, both NaN, or the same bits."""
    if a is None or b is None:
        return a is None and b is None
    return (math.isnan(a) and math.isnan(b)) or same(a, b)


@pytest.mark.parametrize("series", sorted(SERIES))
@pytest.mark.parametrize("ours, ref", CASES, ids=[repr(c[0]()) for c in CASES])
def test_matches_reference(ours, ref, series):
    xs = SERIES[series]
    want = reference(ref(), xs)
    got = updates(ours(), xs)
    bad = [(i, g, w) for i, (g, w) in enumerate(zip(got, want)) if not alike(g, w)]
    assert not bad, bad[:5]


# ------------------------------------------------------------------ the classes' own rules


@pytest.mark.parametrize("make", [
    lambda: q.RoofingFilter(), lambda: q.EVENBETTERSINE(), lambda: q.EhlersStochastic(1)])
def test_overflowed_high_pass_gives_nothing_until_reset(make):
    obj = make()
    xs = [1.0, 2.0, 1e308, -1e308, 5.0, 6.0, 7.0]
    got = updates(obj, xs)
    assert got[3:] == [None] * 4  # the one-pole high-pass left the double range and keeps its value
    obj.reset()
    fresh = make()
    assert updates(obj, [3.0, 4.0, 6.0, 5.0]) == updates(fresh, [3.0, 4.0, 6.0, 5.0])


def test_fisher_nan_position_passes_the_clamp_until_reset():
    f = q.FisherTransform(2)
    got = updates(f, [1e308, -1e308, 1e308, 5.0, 6.0])
    assert got[0] is None and math.isfinite(got[1])
    assert all(math.isnan(v) for v in got[2:])  # the range spans more than the largest double
    assert math.isnan(f.value)
    f.reset()
    assert f.value is None and not f.is_ready()
    assert updates(f, [1.0, 2.0, 3.0]) == updates(q.FisherTransform(2), [1.0, 2.0, 3.0])


def test_fisher_output_stays_under_its_fixed_point():
    f = q.FisherTransform(5)
    got = updates(f, [float(i) for i in range(1, 400)])
    assert all(v < 7.6005 for v in got[4:])
    assert got[-1] == pytest.approx(math.log(1.999 / 0.001), abs=1e-9)  # y = 0.5 ln(1999) + 0.5 y


def test_universal_oscillator_overflow_repeats_the_last_output():
    u = q.UNIVERSALOSC(10)
    got = updates(u, [1.0, 2.0, 4.0, 1e308, 3.0, -1e308, 2.0, 1.0])
    # (-1e308 - 1e308) * 0.5 overflows: the last output comes back and only the inputs move on
    assert got[5] == got[4]
    ref = reference(UniversalOsc(10), [1.0, 2.0, 4.0, 1e308, 3.0, -1e308, 2.0, 1.0])
    assert all(alike(g, w) for g, w in zip(got, ref))
    assert all(-1.0 <= v <= 1.0 for v in got[2:])


def test_flex_first_output_has_magnitude_five():
    xs = walk(30, seed=2)
    for cls in (q.REFLEX, q.TRENDFLEX):
        got = updates(cls(20), xs)
        assert got[:20] == [None] * 20
        assert abs(got[20]) == pytest.approx(5.0, rel=1e-12)
        assert updates(cls(20), [7.0] * 21)[20] == 0.0


# Levels without an exact binary form, powers of two, and one large enough that
# the smoother's rounding exceeds any fixed tolerance.
FLAT_LEVELS = (100.42, 49.9, 0.5, 64.0, 1000000.01, 987.65, 0.07, 1e13)
FLEXES = [(q.REFLEX, 20), (q.REFLEX, 30), (q.REFLEX, 7), (q.REFLEX, 1),
          (q.TRENDFLEX, 20), (q.TRENDFLEX, 30), (q.TRENDFLEX, 1)]


def every_route(make, xs):
    """(route, outputs with None as NaN) of fresh objects."""
    yield "update", [NAN if v is None else v for v in updates(make(), xs)]
    yield "batch", list(make().batch(xs))
    yield "batch_fast", list(make().batch_fast(xs))


@pytest.mark.parametrize("level", FLAT_LEVELS)
@pytest.mark.parametrize("cls, period", FLEXES, ids=[f"{c.__name__}({p})" for c, p in FLEXES])
def test_flex_reads_zero_on_a_flat_series(cls, period, level):
    # the smoother settles a few ulps off the level, or circles there; its
    # rounding is no bend, and normalised it would read as a full swing
    xs = [level] * 400
    for route, got in every_route(lambda: cls(period), xs):
        assert got[period:] == [0.0] * (400 - period), (route, got[period:period + 5])


@pytest.mark.parametrize("cls", [q.REFLEX, q.TRENDFLEX])
@pytest.mark.parametrize("period", [20, 30, 100])
def test_flex_settles_to_zero_long_after_a_move(cls, period):
    # the move rings down below the smoother's rounding, and the mean square
    # decays on until only that rounding is left to normalise
    xs = [v * 0.64 for v in walk(300, seed=2)]
    xs += [xs[-1]] * 3000
    for route, got in every_route(lambda: cls(period), xs):
        assert set(got[-1000:]) == {0.0}, route


DIVERGES = "invalid parameter: bandpass needs cos(4 * pi * bandwidth / period) > 0"


# (period, bandwidth, accepted): a cosine at or below zero puts alpha at or
# below -1 and the filter grows without bound; every other pair is built as it was.
BANDPASS_PAIRS = [
    (2, 0.3, False),
    (1, 0.3, False),
    (3, 0.5, False),
    (7, 0.9, False),
    (4, 0.5000000000000001, False),
    (8, 0.9, True),
    (3, 0.3, True),
    (20, 0.3, True),
    (4, 0.5, True),  # the cosine of pi/2 rounds to 6e-17: alpha is 0
    (1, 0.5, True),  # periods 1 and 2 reach a positive cosine again: cos(2pi) = 1, alpha 1
]


@pytest.mark.parametrize("period, bandwidth, accepted", BANDPASS_PAIRS, ids=[f"{p}-{b}" for p, b, _ in BANDPASS_PAIRS])
def test_bandpass_refuses_diverging_coefficients(period, bandwidth, accepted):
    if not accepted:
        with pytest.raises(ValueError) as e:
            q.BANDPASS(period, bandwidth)
        assert str(e.value) == DIVERGES
        return
    xs = SERIES["walk"]
    got = updates(q.BANDPASS(period, bandwidth), xs)
    assert all(g is None or finite(g) for g in got)
    assert all(alike(g, w) for g, w in zip(got, reference(BandPass(period, bandwidth), xs)))
    assert q.BANDPASS(period=period, bandwidth=bandwidth).params == (period, bandwidth)


def test_emd_thresholds_and_reset():
    xs = walk(400, seed=13)
    e, ref = q.EmpiricalModeDecomposition(12, 0.4), Emd(12, 0.4)
    for i, x in enumerate(xs):
        assert alike(e.update(x), ref(x))
        assert same(e.upper, ref.upper) and same(e.lower, ref.lower), i
    assert e.upper > 0.0 > e.lower
    e.reset()
    assert (e.upper, e.lower, e.is_ready()) == (0.0, 0.0, False)
    c = q.EmpiricalModeDecomposition()
    got = updates(c, [42.0] * 60)
    assert got[:49] == [None] * 49 and got[49:] == [0.0] * 11
    assert (c.upper, c.lower) == (0.0, 0.0)


def test_emd_window_sum_recovers_after_overflow():
    # Two band-pass values near the top of the double range overflow the
    # window's running sum; once they have left, the mean is finite again.
    xs = [0.0] * 60 + [1.2e308] * 5 + [0.0] * 12
    got = updates(q.EmpiricalModeDecomposition(1, 1.0), xs)
    assert any(v == INF for v in got[60:65])
    assert all(math.isfinite(v) for v in got[66:])
    assert all(alike(g, w) for g, w in zip(got, reference(Emd(1, 1.0), xs)))


def test_emd_equal_neighbours_make_no_extreme():
    e, ref = q.EmpiricalModeDecomposition(1, 1.0), Emd(1, 1.0)
    xs = [0.0, 0.0, 1.0, 1.0, 1.0, 0.0, 0.0] * 12
    assert all(alike(a, b) for a, b in zip(updates(e, xs), reference(ref, xs)))
    assert same(e.upper, ref.upper) and same(e.lower, ref.lower)


def test_super_smoother_midpoint_does_not_overflow():
    s = q.SuperSmoother(10)
    xs = [1e308, 1.1e308, 1e308, 1.05e308]  # x + x1 would overflow
    got = updates(s, xs)
    assert all(math.isfinite(v) for v in got)
    assert got == reference(Smoother(10), xs)


def test_constant_series():
    for obj, want in ((q.HIGHPASS(), 0.0), (q.RoofingFilter(), 0.0), (q.DecyclerOscillator(10, 48), 0.0),
                      (q.Decycler(20), 3.5), (q.BANDPASS(), 0.0)):
        assert updates(obj, [3.5] * 50) == [want] * 50, obj
    assert updates(q.HIGHPASS(), [float(i) for i in range(50)]) == [0.0] * 50
    assert updates(q.EVENBETTERSINE(), [3.5] * 10) == [None, None] + [0.0] * 8
    assert all(abs(v - 3.5) < 1e-12 for v in updates(q.SuperSmoother(10), [3.5] * 50))


def test_value_getters_follow_batch():
    xs = walk(60, seed=9)
    for make in (lambda: q.SuperSmoother(10), lambda: q.Decycler(10), lambda: q.EVENBETTERSINE(),
                 lambda: q.BANDPASS(), lambda: q.FisherTransform(5), lambda: q.InverseFisherTransform(),
                 lambda: q.EhlersStochastic(5), lambda: q.CyberneticCycle(5),
                 lambda: q.InstantaneousTrendline(5), lambda: q.CenterOfGravity(5)):
        a, b = make(), make()
        assert a.value is None
        out = a.batch(xs)
        updates(b, xs)
        assert same(a.value, out[-1]) and same(a.value, b.value), a
