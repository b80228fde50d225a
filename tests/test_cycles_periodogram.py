"""Autocorrelation periodogram: an independent plain-Python reference, the
worked examples and the class's own rules."""

import math

import pytest

import quorix as q
from contract import assert_rows, noisy, prices

NAN = math.nan
INF = math.inf
HALF_MAX = 8.988465674311579e307


def midpoint(a, b):
    if abs(a) <= HALF_MAX and abs(b) <= HALF_MAX:
        return (a + b) * 0.5
    return a * 0.5 + b * 0.5


class Roofing:
    """One-pole high-pass at hp, then the two-pole smoother at lp."""

    def __init__(self, lp, hp):
        a = 4.442882938158366 / lp
        cs, e = math.cos(a), math.exp(-a)
        self.c3 = (-e) * e
        self.c2 = (e + e) * cs
        self.c1 = (1.0 - self.c2) - self.c3
        b = 6.283185307179586 / hp
        self.alpha = ((math.sin(b) + math.cos(b)) - 1.0) / math.cos(b)
        self.x1 = self.sx1 = self.f1 = self.f2 = None
        self.hp1 = 0.0

    def smooth(self, x):
        if self.sx1 is not None and self.f1 is not None and self.f2 is not None:
            s = self.c2 * self.f1 + self.c1 * midpoint(x, self.sx1)
            y = self.c3 * self.f2 + s
        else:
            y = x
        self.f2, self.f1, self.sx1 = self.f1, y, x
        return y

    def step(self, x):
        h = 0.0
        if self.x1 is not None:
            h = (1.0 - self.alpha) * self.hp1 + (x - self.x1) * (self.alpha * -0.5 + 1.0)
        self.hp1, self.x1 = h, x
        return self.smooth(h) if math.isfinite(h) else None


def ref_periodogram(xs, lo=10, hi=48):
    roof, filt, power, maxp, out = Roofing(10, hi), [], [0.0] * (hi + 1), 0.0, []
    for x in xs:
        f = roof.step(x) if math.isfinite(x) else None
        if f is None:
            out.append(None)
            continue
        filt = ([f] + filt)[: hi + 3]  # newest first
        if len(filt) < hi + 3:
            out.append(None)
            continue
        corr = [0.0] * (hi + 1)
        for n in range(3, hi + 1):
            xs3, ys3 = filt[0:3], filt[n:n + 3]
            sx = ((0.0 + xs3[0]) + xs3[1]) + xs3[2]
            sy = ((0.0 + ys3[0]) + ys3[1]) + ys3[2]
            sxx = xs3[2] * xs3[2] + (xs3[1] * xs3[1] + xs3[0] * xs3[0])
            syy = ys3[2] * ys3[2] + (ys3[1] * ys3[1] + ys3[0] * ys3[0])
            sxy = xs3[2] * ys3[2] + (xs3[1] * ys3[1] + xs3[0] * ys3[0])
            d = (syy * 3 - sy * sy) * (sxx * 3 - sx * sx)
            corr[n] = (sxy * 3 - sx * sy) / math.sqrt(d) if d > 0 else 0.0
        maxp = maxp * 0.995
        for p in range(lo, hi + 1):
            c = s = 0.0
            for n in range(3, hi + 1):
                t = (n * 6.283185307179586) / p
                c = c + corr[n] * math.cos(t)
                s = s + corr[n] * math.sin(t)
            sq = s * s + c * c
            power[p] = power[p] * 0.8 + (sq * 0.2) * sq
            if power[p] > maxp:
                maxp = power[p]
        dom = float(lo)
        if maxp > 0:
            num = den = 0.0
            for p in range(lo, hi + 1):
                w = power[p] / maxp
                if w >= 0.5:
                    num, den = num + p * w, den + w
            if den > 0:
                dom = min(max(num / den, float(lo)), float(hi))
        out.append(dom)
    return out


def sine_series(n, period, level=100.0, amp=5.0):
    return [level + amp * math.sin(2 * math.pi * i / period) for i in range(n)]


CYCLE_33 = [a + b for a, b in zip(prices(275, seed=8), sine_series(275, 33, level=0.0, amp=3.0))]


@pytest.mark.parametrize("args, xs", [
    ((10, 48), prices(160, seed=5)),
    ((10, 48), [NAN if i in (7, 70) else v for i, v in enumerate(sine_series(150, 23))]),
    ((4, 12), noisy(200, seed=6)),
    ((5, 20), [100.0 + (2.0 if i % 3 else -1.0) for i in range(120)]),
    ((4, 258), CYCLE_33),  # the largest band with a table
    ((4, 259), CYCLE_33),  # the smallest without: cosines and sines every step
], ids=["walk", "sine_with_gaps", "noisy", "pattern", "table_258", "no_table_259"])
def test_matches_independent_reference(args, xs):
    want = ref_periodogram(xs, *args)
    obj = q.AUTOCORRPGRAM(*args)
    assert_rows([obj.update(x) for x in xs], want)
    assert_rows(q.AUTOCORRPGRAM(*args).batch(xs), want)


@pytest.mark.parametrize("period, want", [(20, 20.4), (15, 15.0)])
def test_worked_examples(period, want):
    assert abs(q.AUTOCORRPGRAM().batch(sine_series(300, period))[-1] - want) < 0.05


def test_constant_series_gives_the_lowest_period():
    out = q.AUTOCORRPGRAM().batch([42.0] * 80)
    assert all(math.isnan(v) for v in out[:50])
    assert set(out[50:]) == {10.0}


def test_result_stays_in_the_band():
    for args in [(10, 48), (4, 12), (30, 40)]:
        xs = noisy(600, seed=sum(args)) + prices(600, seed=3)
        out = [v for v in q.AUTOCORRPGRAM(*args).batch(xs) if not math.isnan(v)]
        assert out and min(out) >= args[0] and max(out) <= args[1]


def test_infinite_high_pass_holds_until_reset():
    xs = prices(60, seed=4)
    a = q.AUTOCORRPGRAM()
    a.batch(xs)
    last = a.update(1e308)  # still a finite high-pass value
    assert a.update(-1e308) is None  # the high-pass value overflows and stays
    assert all(math.isnan(v) for v in a.batch(xs))
    assert a.value == last and a.is_ready()
    a.reset()
    assert not a.is_ready() and a.value is None
    assert_rows(a.batch(xs), ref_periodogram(xs))


def test_non_finite_input_changes_nothing():
    xs = prices(70, seed=9)
    a = q.AUTOCORRPGRAM()
    a.batch(xs[:55])
    assert a.update(NAN) is None and a.update(INF) is None and a.update(-INF) is None
    assert_rows(a.batch(xs[55:]), ref_periodogram(xs)[55:])


@pytest.mark.huge_alloc
@pytest.mark.parametrize("max_period", [2**40, 2**59])
def test_bands_no_allocation_can_hold(max_period):
    with pytest.raises(MemoryError):
        q.AUTOCORRPGRAM(10, max_period)
