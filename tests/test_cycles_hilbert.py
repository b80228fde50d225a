"""Hilbert-transform cycle family: the homodyne estimator, the dominant-cycle
phase, the sine wave and the trend mode against an independent plain-Python
reference, the worked examples and the rules particular to each class."""

import math

import pytest

import quorix as q
from contract import assert_rows, noisy, prices, walk

NAN = math.nan
INF = math.inf
EPS = 2.220446049250313e-16


def fin(x):
    return math.isfinite(x)


def fmin(a, b):
    return b if a != a else a if b != b else min(a, b)


def fmax(a, b):
    return b if a != a else a if b != b else max(a, b)


def round_half_away(x):
    return math.floor(x + 0.5) if x >= 0 else -math.floor(-x + 0.5)


# ---------------------------------------------------------------- references


def push(h, v, n):
    """Newest first; True once the window holds n values."""
    h.insert(0, v)
    del h[n:]
    return len(h) == n


def taps(h):
    return ((0.5769 * h[2] + 0.0962 * h[0]) - 0.5769 * h[4]) - 0.0962 * h[6]


def detrend_taps(h):
    """The filter over the smoothed prices: exactly 0 where the taps of each
    sign see equal finite values."""
    if h[0] == h[6] and h[2] == h[4] and fin(h[0]) and fin(h[2]):
        return 0.0
    return taps(h)


class Homodyne:
    def __init__(self):
        self.p, self.sm, self.de, self.qh, self.ih = [], [], [], [], []
        self.i2 = self.q2 = self.re = self.im = self.period = self.smooth_period = 0.0

    def step(self, x):
        """None, (s,) while filling, or (s, i1, q1) once complete."""
        if not push(self.p, x, 4):
            return None
        p = self.p
        s = (((4.0 * p[0] + 3.0 * p[1]) + 2.0 * p[2]) + p[3]) / 10.0
        if not push(self.sm, s, 7):
            return (s,)
        c = self.period if self.period > 6.0 else 6.0
        c = c if c < 50.0 else 50.0
        g = 0.075 * c + 0.54
        if not push(self.de, detrend_taps(self.sm) * g, 7):
            return (s,)
        q1, i1 = taps(self.de) * g, self.de[3]
        full_q = push(self.qh, q1, 7)
        full_i = push(self.ih, i1, 7)
        if not (full_q and full_i):
            return (s,)
        ji, jq = g * taps(self.ih), g * taps(self.qh)
        i2p, q2p = self.i2, self.q2
        self.i2 = 0.8 * i2p + 0.2 * (i1 - jq)
        self.q2 = 0.8 * q2p + 0.2 * (q1 + ji)
        self.re = 0.8 * self.re + 0.2 * (self.i2 * i2p + self.q2 * q2p)
        self.im = 0.8 * self.im + 0.2 * (self.i2 * q2p - self.q2 * i2p)
        prev = self.period
        if abs(self.re) > EPS and abs(self.im) > EPS:
            cand = 6.283185307179586 / math.atan2(self.im, self.re)
        else:
            cand = prev
        r = fmax(fmin(cand, 1.5 * prev), 0.67 * prev)
        if r < 6.0:
            r = 6.0
        if r > 50.0:
            r = 50.0
        self.period = 0.8 * prev + 0.2 * r
        self.smooth_period = 0.67 * self.smooth_period + 0.33 * self.period
        return (s, i1, q1)


def table_entry(p):
    out = []
    for k in range(p):
        a = (float(k + k) * 3.141592653589793) / float(p)
        out.append((math.sin(a), math.cos(a)))
    return out


TABLE = [[]] + [table_entry(p) for p in range(1, 51)]


def dc_phase(hist, sp):
    l = 0.5 + sp
    l = 0 if not l > 0 else int(l)
    p = 1 if l == 0 else min(l, len(hist))
    re = im = 0.0
    if not (p > 1 and all(v == hist[0] for v in hist[:p])):  # a flat period correlates to 0
        for k, (sn, cs) in enumerate(TABLE[p]):
            re = re + hist[k] * sn
            im = im + hist[k] * cs
    if abs(im) > 0.001:
        ph = math.atan(re / im) * 57.29577951308232 + 90.0
    else:
        ph = 0.0 if re < 0 else 180.0
    ph = 360.0 / sp + ph
    if im < 0:
        ph = 180.0 + ph
    if ph > 315.0:
        ph = -360.0 + ph
    return ph, p


def ref_phasor(xs):
    h, out = Homodyne(), []
    for x in xs:
        r = h.step(x) if fin(x) else None
        out.append((r[1], r[2]) if r is not None and len(r) == 3 else None)
    return out


def ref_dcperiod(xs):
    h, n, out = Homodyne(), 0, []
    for x in xs:
        if not fin(x):
            out.append(None)
            continue
        n += 1
        r = h.step(x)
        out.append(h.smooth_period if r is not None and len(r) == 3 and n >= 50 else None)
    return out


def ref_adaptive(xs):
    return [None if v is None else float(min(25, max(3, round_half_away(0.5 * v)))) for v in ref_dcperiod(xs)]


def ref_dcphase(xs):
    h, hist, n, out = Homodyne(), [], 0, []
    for x in xs:
        if not fin(x):
            out.append(None)
            continue
        n += 1
        r = h.step(x)
        if r is not None:
            push(hist, r[0], 50)
        out.append(dc_phase(hist, h.smooth_period)[0] if r is not None and len(r) == 3 and n >= 50 else None)
    return out


def ref_sine(xs):
    """(sine, lead) rows."""
    out = []
    for ph in ref_dcphase(xs):
        if ph is None:
            out.append(None)
        else:
            a = ph * 0.017453292519943295
            out.append((math.sin(a), math.sin(a + 0.7853981633974483)))
    return out


def ref_trendmode(xs):
    h, hist, raw, n, out = Homodyne(), [], [], 0, []
    prev_phase = prev_sine = prev_lead = days = m1 = m2 = m3 = 0.0
    for x in xs:
        if not fin(x):
            out.append(None)
            continue
        n += 1
        push(raw, x, 50)
        r = h.step(x)
        if r is not None:
            push(hist, r[0], 50)
        if r is None or len(r) < 3:
            out.append(None)
            continue
        sp = h.smooth_period
        phase, p = dc_phase(hist, sp)
        sine = math.sin((phase * 3.141592653589793) / 180.0)
        lead = math.sin(((phase + 45.0) * 3.141592653589793) / 180.0)
        total = 0.0
        for v in raw[:p]:
            total = total + v
        mean = total / p
        trendline = (((4.0 * mean + 3.0 * m1) + 2.0 * m2) + m3) / 10.0
        m3, m2, m1 = m2, m1, mean
        trend = 1.0
        if (sine > lead and prev_lead >= prev_sine) or (lead > sine and prev_sine >= prev_lead):
            days, trend = 0.0, 0.0
        days = days + 1.0
        if days < 0.5 * sp:
            trend = 0.0
        d = phase - prev_phase
        if sp != 0 and 241.20000000000002 / sp < d and d < 540.0 / sp:
            trend = 0.0
        if trendline != 0 and abs((r[0] - trendline) / trendline) >= 0.015:
            trend = 1.0
        prev_phase, prev_sine, prev_lead = phase, sine, lead
        out.append(trend if n >= 50 else None)
    return out


def sine_series(n, period, level=100.0, amp=10.0):
    return [level + amp * math.sin(2 * math.pi * i / period) for i in range(n)]


SERIES = {
    "walk": prices(700, seed=21),
    "noisy": noisy(500, seed=4),
    "sine20": sine_series(400, 20),
    "sine37_with_gaps": [NAN if i in (30, 31, 90) else v for i, v in enumerate(sine_series(300, 37))],
    "zigzag": [100.0 + (3.0 if i % 2 else -3.0) + 0.01 * i for i in range(300)],
    "growth": [100.0 * 1.01**i for i in range(250)],
    "zeros": [0.0] * 120,
    "flat": [5.0] * 100 + [-3.0] * 100 + [1e-3] * 100,  # correlations within the |im| <= 0.001 band
    "huge": [1e308] * 40 + walk(80, seed=2),
}


@pytest.mark.parametrize("series", SERIES, ids=list(SERIES))
@pytest.mark.parametrize(
    "cls, ref",
    [(q.HT_PHASOR, ref_phasor), (q.HilbertDominantCycle, ref_dcperiod), (q.AdaptiveCycle, ref_adaptive),
     (q.HT_DCPHASE, ref_dcphase), (q.HT_TRENDMODE, ref_trendmode)],
    ids=lambda v: getattr(v, "__name__", None),
)
def test_matches_independent_reference(cls, ref, series):
    xs = SERIES[series]
    want = ref(xs)
    obj = cls()
    assert_rows([obj.update(x) for x in xs], want)
    assert_rows(cls().batch(xs), want)


@pytest.mark.parametrize("series", SERIES, ids=list(SERIES))
def test_sine_wave_and_lead_match_reference(series):
    xs = SERIES[series]
    s = q.SineWave()
    for x, want in zip(xs, ref_sine(xs)):
        got = s.update(x)
        if want is None:
            assert got is None
        else:
            assert (got, s.lead) == want


# ---------------------------------------------------------------- worked examples


def at(cls, xs, i):
    """The output of cls on its i-th input (1-based)."""
    return cls().batch(xs)[i - 1]


@pytest.mark.parametrize("cls, xs, i, want, tol", [
    (q.HilbertDominantCycle, sine_series(100, 20), 50, 19.84, 0.005),
    (q.HilbertDominantCycle, sine_series(100, 20), 100, 20.02, 0.005),
    (q.AdaptiveCycle, sine_series(100, 20), 50, 10.0, 0.0),
    (q.AdaptiveCycle, sine_series(100, 20), 100, 10.0, 0.0),
    (q.HilbertDominantCycle, [5.0] * 50, 50, 5.9812, 0.00005),
    (q.AdaptiveCycle, [5.0] * 50, 50, 3.0, 0.0),
])
def test_worked_examples(cls, xs, i, want, tol):
    assert abs(at(cls, xs, i) - want) <= tol


def test_constant_series_relaxes_the_period_towards_six():
    # period after k complete steps is 6(1 - 0.8^k); the smooth period follows it
    period = smooth = 0.0
    for _ in range(50 - 21):
        period = 0.8 * period + 0.2 * 6.0
        smooth = 0.67 * smooth + 0.33 * period
    assert q.HilbertDominantCycle().batch([5.0] * 50)[49] == smooth


def test_phasor_of_a_ramp():
    p = q.HT_PHASOR()
    out = [p.update(float(i)) for i in range(1, 23)]
    assert out[:21] == [None] * 21 and p.is_ready()
    inphase, quadrature = out[21]
    assert abs(inphase - (2 * 0.5769 + 6 * 0.0962) * 0.99) < 1e-12
    assert abs(quadrature) < 1e-15


def test_phasor_batch_rows():
    xs = prices(30, seed=3)
    m = q.HT_PHASOR().batch(xs)
    assert m.shape == (30, 2)
    rows = [tuple(r) for r in m]
    assert all(math.isnan(a) and math.isnan(b) for a, b in rows[:21])
    p = q.HT_PHASOR()
    assert rows[21:] == [p.update(x) for x in xs][21:]
    assert q.HT_PHASOR().batch([]).shape == (0, 2)


@pytest.mark.parametrize("xs, lo, hi, want", [
    (sine_series(401, 20, level=1000.0), 50, 400, 0.0),
    ([100.0 * 1.01**i for i in range(201)], 50, 200, 1.0),
    ([100.0] * 201, 50, 200, 1.0),
])
def test_trend_mode_examples(xs, lo, hi, want):
    out = q.HT_TRENDMODE().batch(xs)
    assert all(math.isnan(v) for v in out[:lo - 1])
    assert set(out[lo - 1:hi]) == {want}


def test_trend_mode_gives_only_zero_or_one():
    assert set(q.HT_TRENDMODE().batch(prices(2000, seed=8))[49:]) == {0.0, 1.0}


# ---------------------------------------------------------------- class rules


def test_adaptive_cycle_is_half_the_period_rounded_away_from_zero_and_held():
    xs = walk(3000, seed=9, step=0.3) + sine_series(300, 7) + sine_series(300, 90)
    periods = q.HilbertDominantCycle().batch(xs)
    adaptive = q.AdaptiveCycle().batch(xs)
    seen = set()
    for v, a in zip(periods, adaptive):
        if math.isnan(v):
            assert math.isnan(a)
            continue
        assert a == min(25.0, max(3.0, float(round_half_away(0.5 * v))))
        seen.add(a)
    assert min(seen) >= 3.0 and max(seen) <= 25.0 and len(seen) > 5


def test_sine_wave_is_the_sine_of_the_phase_in_degrees():
    xs = prices(300, seed=12)
    phases = q.HT_DCPHASE().batch(xs)
    s = q.SineWave()
    assert s.lead == 0.0 and s.value is None
    for x, ph in zip(xs, phases):
        v = s.update(x)
        if math.isnan(ph):
            assert v is None and s.lead == 0.0
            continue
        a = ph * 0.017453292519943295
        assert v == math.sin(a) == s.value and s.lead == math.sin(a + 0.7853981633974483)
    s.reset()
    assert s.lead == 0.0 and s.value is None


# Zero, levels without an exact binary form, powers of two, and levels large
# enough that the rounding of the correlations passes the |im| threshold.
FLAT_LEVELS = (0.0, 100.42, 49.9, 0.5, 64.0, 1000000.01, 12345.67, 1e13, -3.3)


def every_route(cls, xs):
    """The rows of fresh objects through update, batch and batch_fast."""
    obj = cls()
    return [[obj.update(x) for x in xs], cls().batch(xs), cls().batch_fast(xs)]


@pytest.mark.parametrize("level", FLAT_LEVELS)
def test_flat_history_takes_the_upper_branch_at_every_level(level):
    # A flat series filters to exact zeros (the taps of each sign see equal
    # values) and correlates to re = im = 0 over its period, so the phase before
    # its lag correction is 180 at every level; the rounding of the products
    # would pick the branch and the quadrant by the level's binary digits.
    xs = [level] * 120
    periods = q.HilbertDominantCycle().batch([5.0] * 120)[49:]
    phases = [None] * 49 + [180.0 + 360.0 / sp for sp in periods]
    sines = [None] * 49 + [math.sin(ph * 0.017453292519943295) for ph in phases[49:]]
    for got in every_route(q.HT_DCPHASE, xs):
        assert_rows(got, phases)
    for got in every_route(q.SineWave, xs):
        assert_rows(got, sines)
    for got in every_route(q.HilbertDominantCycle, xs):
        assert_rows(got, [None] * 49 + list(periods))
    for got in every_route(q.HT_TRENDMODE, xs):
        assert_rows(got, [None] * 49 + [1.0] * 71)
    phasor = q.HT_PHASOR()
    assert [phasor.update(x) for x in xs][21:] == [(0.0, 0.0)] * 99


@pytest.mark.parametrize("level", [100.42, 64.0, 1e13])
def test_phase_over_a_flat_stretch_after_a_move(level):
    # once the history is flat over the measured period, the phase is 180 plus
    # the lag, whatever period the move left behind
    xs = [v * level / 100.0 for v in walk(200, seed=6)]
    xs += [xs[-1]] * 200
    periods = q.HilbertDominantCycle().batch(xs)
    for got in every_route(q.HT_DCPHASE, xs):
        assert_rows(list(got)[260:], [180.0 + 360.0 / sp for sp in periods[260:]])


def test_phase_lies_within_its_range_from_the_first_value():
    xs = prices(3000, seed=13) + noisy(1000, seed=14)
    out = [v for v in q.HT_DCPHASE().batch(xs) if not math.isnan(v)]
    assert min(out) > -45.0 and max(out) <= 315.0


def test_overflowing_input_carries_the_period_forward():
    # four inputs of 1e308 overflow the smoother: Re and Im turn NaN for good,
    # so the period relaxes as on a flat series, where no candidate is taken
    xs = [1e308] * 60 + [100.0] * 40
    p = q.HT_PHASOR()
    rows = [p.update(x) for x in xs]
    assert rows[20] is None and all(math.isnan(v) for v in rows[21])
    assert all(isinstance(r, tuple) for r in rows[21:]) and all(fin(v) for v in rows[-1])
    assert_rows(q.HilbertDominantCycle().batch(xs), list(q.HilbertDominantCycle().batch([5.0] * 100)))
    assert all(v in (0.0, 1.0) for v in q.HT_TRENDMODE().batch(xs)[49:])
