"""Volatility estimators and models, volatility of volatility and the cone:
worked examples, references written from the rules, and the rules particular
to each class."""

import array
import math
import sys
from collections import deque

import pytest

import quorix as q
from contract import assert_rows, candles, prices, same, update_rows as updates, walk
from helpers import dwarfs, fma, owes_residue, residue_floor, strands_pivot, sums_about_mean

NAN, INF = math.nan, math.inf
HALF_MAX = 8.988465674311579e307


# ---------------------------------------------------------------- IEEE helpers


def div(a, b):
    """a / b as the hardware divides (no ZeroDivisionError)."""
    if b == 0:
        if a == 0 or a != a:
            return NAN
        return math.copysign(INF, a) * math.copysign(1.0, b)
    return a / b


def ln(x):
    """The natural logarithm with the C library's answers at 0, below 0 and NaN."""
    if x != x or x < 0:
        return NAN
    if x == 0:
        return -INF
    return math.log(x)


def log_ratio(a, b):
    """ln(a / b) as the classes take it: the log of the quotient while that is
    a normal double, the difference of the logs where the quotient of two
    finite prices above zero leaves that range; a zero or non-finite side
    gives the log of the quotient."""
    r = div(a, b)
    if sys.float_info.min <= r <= sys.float_info.max:
        return math.log(r)
    if not (0.0 < a <= sys.float_info.max and 0.0 < b <= sys.float_info.max):
        return ln(r)
    return math.log(a) - math.log(b)


def max0(x):
    return x if x > 0.0 else 0.0


def midpoint(a, b):
    if abs(a) <= HALF_MAX and abs(b) <= HALF_MAX:
        return (a + b) * 0.5
    return a * 0.5 + b * 0.5


# ---------------------------------------------------------------- references


class SampleWindow:
    """The rolling sample variance: sums of deviations from a pivot (the first
    value), the oldest value out before the new one in, the pivot moved to the
    window mean (all sums from 0.0) when the push counter reaches n, and also,
    the counter left as it is, when the value leaving strands the pivot, when
    the sums owe the residue rule a rebuild (the squares entered and left since
    the last move against the central sum; a move whose own sums owe one
    carries NaN, which owes none), or when it is the last value held that is
    not finite."""

    def __init__(self, n):
        self.n, self.vals, self.pivot, self.s, self.q, self.pushes = n, deque(), None, 0.0, 0.0, 0
        self.carried, self.floor = 0.0, 0.0

    def add(self, v):
        gone = None
        if len(self.vals) == self.n:
            gone = self.vals.popleft()
            d = gone - self.pivot
            self.s, self.q = self.s - d, self.q - d * d
            self.carried += d * d
        self.vals.append(v)
        if self.pivot is None:
            self.pivot, self.floor = v, residue_floor(v, self.n)
        d = v - self.pivot
        self.s, self.q = self.s + d, d * d + self.q
        self.carried += d * d
        return gone

    def push(self, v, test=True):
        gone = self.add(v)
        self.pushes += 1
        if test and self.pushes >= self.n:
            self.rebuild()
            self.pushes = 0
        elif test and gone is not None and (self.owes() or strands_pivot(gone, self.vals)):
            self.rebuild()
        # The last value that is not finite has left: re-centred at once.
        if gone is not None and not math.isfinite(gone) and all(math.isfinite(x) for x in self.vals):
            self.rebuild()

    def owes(self):
        return owes_residue(self.carried, 0.0, self.s, self.q, self.n, self.floor)

    def rebuild(self):
        self.pivot, self.s, self.q = sums_about_mean(self.vals)
        self.floor, self.carried = residue_floor(self.pivot, self.n), self.q
        if self.owes():
            self.carried = math.nan

    def full(self):
        return len(self.vals) == self.n

    def var(self):
        n = float(self.n)
        m = self.s / n
        v = fma(n, -(m * m), self.q) / (n - 1.0)
        return v if v > 0 else 0.0

    def mean(self):
        return self.s / self.n + self.pivot


class Returns:
    """The price-to-return rule: prices not finite or not above zero are skipped."""

    def __init__(self):
        self.prev = None

    def __call__(self, p):
        if not (math.isfinite(p) and p > 0):
            return None
        if self.prev is None:
            self.prev = p
            return None
        r = log_ratio(p, self.prev)
        self.prev = p
        return r


PARKINSON = 0.3606737602222412


def parkinson_term(o, h, lo, c):
    x = log_ratio(h, lo)
    return x * x


def garman_klass_term(o, h, lo, c):
    hl, co = log_ratio(h, lo), log_ratio(c, o)
    return (-0.3862943611198906 * co) * co + (0.5 * hl) * hl


def rogers_satchell_term(o, h, lo, c):
    return fma(log_ratio(h, c), log_ratio(h, o), log_ratio(lo, c) * log_ratio(lo, o))


TERMS = {
    q.ParkinsonVolatility: parkinson_term,
    q.GarmanKlassVolatility: garman_klass_term,
    q.RogersSatchellVolatility: rogers_satchell_term,
}


def non_finite_sum(ring):
    """The sum of a window holding terms that are not finite, as their kinds
    give it: NaN with a NaN or both infinities, else the infinity held."""
    bad = [v for v in ring if not math.isfinite(v)]
    if any(v != v for v in bad) or (INF in bad and -INF in bad):
        return NAN
    return bad[0]


def ref_range(cls, cs, n, tp):
    """Terms over a ring with a running sum, re-summed from -0.0 every n steps,
    and also once the last term that is not finite has left or a term dwarfing
    the window has; while the ring holds a term that is not finite, the sum
    is the one their kinds give."""
    term, ring, s, since, out = TERMS[cls], deque(), 0.0, 0, []

    def resum():
        acc = -0.0
        for v in ring:
            acc = acc + v
        return acc

    for o, h, lo, c, *_ in cs:
        t = term(o, h, lo, c)
        gone = 0.0
        if len(ring) == n:
            gone = ring.popleft()
            s = s - gone
        ring.append(t)
        s = t + s
        if not all(math.isfinite(v) for v in ring):
            s = non_finite_sum(ring)
        elif not math.isfinite(s) or dwarfs(abs(gone), [abs(v) for v in ring]):
            s = resum()
        since += 1
        if since == n:
            s, since = resum(), 0
        if len(ring) < n:
            out.append(None)
            continue
        var = (s * PARKINSON) / n if cls is q.ParkinsonVolatility else s / n
        out.append((math.sqrt(tp) * math.sqrt(max0(var))) * 100.0)
    return out


def ref_yang_zhang(cs, n, tp):
    """Yang-Zhang; the Rogers-Satchell sum, re-summed from its ring (from 0.0)
    whenever it is not finite."""
    k = 0.34 / ((1.0 + n) / (n - 1.0) + 1.34)
    prev, ov_w, oc_w, rs_ring, rs_sum, out = None, SampleWindow(n), SampleWindow(n), deque(), 0.0, []
    for o, h, lo, c, *_ in cs:
        if prev is None:
            prev = c
            out.append(None)
            continue
        ov, oc, rs = log_ratio(o, prev), log_ratio(c, o), rogers_satchell_term(o, h, lo, c)
        prev = c
        if len(rs_ring) == n:
            rs_sum = rs_sum - rs_ring.popleft()
        ov_w.push(ov)
        oc_w.push(oc)
        rs_ring.append(rs)
        rs_sum = rs + rs_sum
        if not math.isfinite(rs_sum):
            rs_sum = 0.0
            for v in rs_ring:
                rs_sum += v
        if not ov_w.full():
            out.append(None)
            continue
        r = max0(rs_sum / n)
        v = max0(((1.0 - k) * r) + ((oc_w.var() * k) + ov_w.var()))
        out.append((math.sqrt(tp) * math.sqrt(v)) * 100.0)
    return out


def ref_ewma(xs, lam):
    ret, var, out = Returns(), None, []
    for x in xs:
        r = ret(x)
        if r is None:
            out.append(None)
            continue
        var = r * r if var is None else ((1.0 - lam) * r) * r + var * lam
        out.append(math.sqrt(max0(var)))
    return out


def ref_garch(xs, omega, alpha, beta):
    ret, var, last, out = Returns(), None, None, []
    for x in xs:
        r = ret(x)
        if r is None:
            out.append(None)
            continue
        s2 = omega / ((1.0 - alpha) - beta) if var is None else (omega + alpha * last) + beta * var
        var, last = s2, r * r
        out.append(math.sqrt(s2))
    return out


def ref_historical(xs, n, tp):
    ret, w, out = Returns(), SampleWindow(n), []
    for x in xs:
        r = ret(x)
        if r is not None:
            w.push(r)
        out.append((math.sqrt(tp) * math.sqrt(w.var())) * 100.0 if r is not None and w.full() else None)
    return out


def ref_realized(xs, n):
    """Squared returns over a ring with a running sum, re-summed from -0.0
    every n steps, and also, the count left as it is, when the square leaving
    dwarfs every square kept."""
    ret, ring, s, since, out = Returns(), deque(), 0.0, 0, []

    def resum():
        acc = -0.0
        for v in ring:
            acc = acc + v * v
        return acc

    for x in xs:
        r = ret(x)
        if r is None:
            out.append(None)
            continue
        gone = 0.0
        if len(ring) == n:
            gone = ring.popleft()
            s = s - gone * gone
        ring.append(r)
        s = r * r + s
        since += 1
        if since == n:
            s, since = resum(), 0
        elif dwarfs(gone * gone, [v * v for v in ring]):
            s = resum()
        out.append(math.sqrt(max(s, 0.0)) if len(ring) == n else None)
    return out


def ref_bipower(xs, n):
    """Products of adjacent returns over a ring with a running sum, re-summed
    from -0.0 every n products added, and also, the count left as it is,
    when the product leaving dwarfs every product kept."""
    ret, ring, s, since, out = Returns(), [], 0.0, 0, []

    def resum():
        acc = -0.0
        for a, b in zip(ring, ring[1:]):
            acc = acc + abs(a * b)
        return acc

    for x in xs:
        r = ret(x)
        if r is None:
            out.append(None)
            continue
        if ring:
            s = abs(ring[-1] * r) + s
            since += 1
        ring.append(r)
        if len(ring) > n:
            o = ring.pop(0)
            gone = abs(o * ring[0])
            s = s - gone
            if since >= n:
                s, since = resum(), 0
            elif dwarfs(gone, [abs(a * b) for a, b in zip(ring, ring[1:])]):
                s = resum()
        out.append(max(s, 0.0) * 1.5707963267948966 if len(ring) == n else None)
    return out


def ref_jump(xs, n, threshold):
    ret, w, out = Returns(), SampleWindow(n), []
    for x in xs:
        r = ret(x)
        if r is None:
            out.append(None)
            continue
        if not w.full():
            w.push(r, test=False)
            out.append(None)
            continue
        flag, var = 0.0, w.var()
        if var != 0:
            sd, dev = math.sqrt(var), r - w.mean()
            flag = 1.0 if dev > sd * threshold else -1.0 if dev < sd * (-threshold) else 0.0
        w.push(r)
        out.append(flag)
    return out


def ref_vov(xs, vol_n, vov_n):
    ret, rw, vw, out = Returns(), SampleWindow(vol_n), SampleWindow(vov_n), []
    for x in xs:
        r = ret(x)
        value = None
        if r is not None:
            rw.push(r)
            if rw.full():
                vw.push(math.sqrt(rw.var()))
                if vw.full():
                    value = math.sqrt(vw.var())
        out.append(value)
    return out


def ref_cone(cs, n, lookback):
    prev, rw, vols, last, out = None, SampleWindow(n), deque(), None, []
    for *_, c, _v, _t in cs:
        if c <= 0:
            out.append(last)
            continue
        if prev is None:
            prev = c
            out.append(None)
            continue
        r = log_ratio(c, prev)
        prev = c
        rw.push(r)
        if not rw.full():
            out.append(None)
            continue
        vol = math.sqrt(rw.var())
        if len(vols) == lookback:
            vols.popleft()
        vols.append(vol)
        if len(vols) < lookback:
            out.append(None)
            continue
        s = sorted(vols)
        L = lookback
        median = s[(L - 1) // 2] if L % 2 else midpoint(s[L // 2 - 1], s[L // 2])
        pct = sum(1 for v in s if v <= vol) / L * 100
        last = (vol, s[0], median, s[-1], pct)
        out.append(last)
    return out


def cols(cs, names):
    idx = {"open": 0, "high": 1, "low": 2, "close": 3}
    return [[c[idx[n]] for c in cs] for n in names]


def jumpy_prices(n, seed):
    """A walk with a few jumps of ten standard deviations and skipped values."""
    xs = walk(n, seed, 100.0, step=0.5, floor=5.0)
    for i in range(37, n, 53):
        xs[i] = xs[i] * (1.1 if i % 2 else 0.9)
    for i in range(11, n, 71):
        xs[i] = (0.0, -3.0, NAN, INF)[i % 4]
    return xs


# ---------------------------------------------------------------- worked examples

CANDLE = (1.5, 2.0, 1.0, 1.5, 0.0, 0)
FOUR = [(10, 11, 9, 10, 0, 0), (10, 12, 10, 11, 0, 0), (11, 12, 10, 10.5, 0, 0), (10.5, 11, 10, 10.8, 0, 0)]


@pytest.mark.parametrize(
    "cls, args, cs, want",
    [
        (q.ParkinsonVolatility, (1, 1), [CANDLE], [41.62773055788]),
        (q.GarmanKlassVolatility, (1, 1), [CANDLE], [49.01290717343]),
        (q.RogersSatchellVolatility, (1, 1), [(12, 12, 10, 10, 0, 0)], [0.0]),
        (q.ParkinsonVolatility, (2, 1), FOUR, [None, 11.5137, 10.9495, 8.73658]),
        (q.GarmanKlassVolatility, (2, 1), FOUR, [None, 12.8930, 12.0200, 10.0050]),
        (q.RogersSatchellVolatility, (2, 1), FOUR, [None, 13.4255, 12.6754, 10.2170]),
        (q.YangZhangVolatility, (2, 1), FOUR, [None, None, 12.4883, 9.91942]),
    ],
)
def test_range_worked_examples(cls, args, cs, want):
    got = updates(cls(*args), cs)
    assert [g is None for g in got] == [w is None for w in want]
    for g, w in zip(got, want):
        if w is not None:
            assert g == pytest.approx(w, abs=6e-5, rel=1e-11)


def test_return_worked_examples():
    r1, r2, r3 = math.log(101 / 100), math.log(99.5 / 101), math.log(102 / 99.5)
    got = updates(q.HistoricalVolatility(2), [100, 101, 99.5])
    assert got[:2] == [None, None]
    assert got[2] == pytest.approx(math.sqrt(252) * (abs(r1 - r2) / math.sqrt(2)) * 100, rel=1e-14)
    assert updates(q.RealizedVolatility(1), [100, 110, 99]) == [None, abs(math.log(1.1)), abs(math.log(99 / 110))]
    got = updates(q.BipowerVariation(2), [100, 101, 99.5, 102])
    assert got[:2] == [None, None]
    assert got[2:] == pytest.approx([math.pi / 2 * abs(r1 * r2), math.pi / 2 * abs(r2 * r3)], rel=1e-14)
    assert updates(q.EwmaVolatility(), [100, 110, 99]) == [None, 0.09531017980432493, 0.09594289367875959]
    assert updates(q.Garch11(), [100, 110, 99]) == [None, 0.009999999999999995, 0.031597516317477786]


def test_second_order_worked_examples():
    r = [math.log(b / a) for a, b in zip([100, 101, 99.5], [101, 99.5, 102])]
    vol1, vol2 = abs(r[0] - r[1]) / math.sqrt(2), abs(r[1] - r[2]) / math.sqrt(2)
    got = updates(q.VolatilityOfVolatility(2, 2), [100, 101, 99.5, 102])
    assert got[:3] == [None] * 3 and got[3] == pytest.approx(abs(vol1 - vol2) / math.sqrt(2), rel=1e-12)
    got = updates(q.VolatilityCone(2, 2), [(c, c, c, c, 0, 0) for c in (100, 101, 99.5, 102)])
    assert got[:3] == [None] * 3
    cur, lo, med, hi, pct = got[3]
    assert (cur, lo, med, hi) == pytest.approx((vol2, min(vol1, vol2), (vol1 + vol2) * 0.5, max(vol1, vol2)), rel=1e-12)
    assert pct == (100.0 if vol2 >= vol1 else 50.0)


def test_constant_prices_give_zero():
    flat = [(5.0, 5.0, 5.0, 5.0, 1.0, 0)] * 30
    for cls in (q.ParkinsonVolatility, q.GarmanKlassVolatility, q.RogersSatchellVolatility, q.YangZhangVolatility):
        assert updates(cls(4), flat)[-20:] == [0.0] * 20, cls.__name__
    assert updates(q.HistoricalVolatility(3), [7.0] * 20)[-10:] == [0.0] * 10
    assert updates(q.VolatilityOfVolatility(3, 4), [7.0] * 20)[-10:] == [0.0] * 10
    assert updates(q.VolatilityCone(3, 4), flat)[-10:] == [(0.0, 0.0, 0.0, 0.0, 100.0)] * 10


# ---------------------------------------------------------------- against the references


def _odd_candles(n, seed):
    """Valid candles, with a few at prices of zero and below, which the
    range estimators take as they come."""
    cs = candles(n, seed)
    cs[23] = (1.0, 2.0, 0.0, 1.5, 0.0, 0)  # ln(h / 0): an infinite term
    cs[61] = (0.5, 1.0, -1.0, 0.5, 0.0, 0)  # ln of a negative ratio: NaN
    cs[62] = (0.0, 0.0, 0.0, 0.0, 0.0, 0)  # 0 / 0
    return cs


@pytest.mark.parametrize("cls", list(TERMS))
@pytest.mark.parametrize("n, tp", [(1, 1), (2, 252), (5, 1), (20, 365)])
def test_range_estimators_against_reference(cls, n, tp):
    for cs in (candles(300, seed=4), _odd_candles(200, seed=9)):
        want = ref_range(cls, cs, n, tp)
        assert_rows(updates(cls(n, tp), cs), want)
        names = ("high", "low") if cls is q.ParkinsonVolatility else ("open", "high", "low", "close")
        assert_rows(cls(n, tp).batch(*cols(cs, names)), want)


@pytest.mark.parametrize("n, tp", [(2, 1), (3, 252), (20, 252)])
def test_yang_zhang_against_reference(n, tp):
    for cs in (candles(300, seed=6), _odd_candles(200, seed=2)):
        want = ref_yang_zhang(cs, n, tp)
        assert_rows(updates(q.YangZhangVolatility(n, tp), cs), want)
        assert_rows(q.YangZhangVolatility(n, tp).batch(*cols(cs, ("open", "high", "low", "close"))), want)


def test_yang_zhang_recovers_after_a_zero_low():
    """A candle with low 0 gives an infinite Rogers-Satchell term: the output is
    infinite while that term is in the window, and once it has left the sum is
    taken again from the ring, so the Rogers-Satchell part counts again
    instead of the sum staying NaN (and that component 0) for good."""
    n = 5
    cs = candles(60, seed=13)
    o, h, _, c, v, t = cs[20]
    cs[20] = (o, h, 0.0, c, v, t)
    got = updates(q.YangZhangVolatility(n, 1), cs)
    assert_rows(got, ref_yang_zhang(cs, n, 1))
    assert got[20:20 + n] == [INF] * n
    after = got[20 + n:]
    assert all(math.isfinite(x) and x > 0 for x in after)
    # Without the Rogers-Satchell part the values would differ.
    no_rs = ref_yang_zhang([(o, max(o, c), min(o, c), c, v, t) for o, h, lo, c, v, t in cs], n, 1)
    assert after != no_rs[20 + n:]
    # A fresh object over the same window shares the recovered sum's terms:
    # the outputs agree to rounding.
    fresh = updates(q.YangZhangVolatility(n, 1), cs[20 + n:])
    assert fresh[n:] == pytest.approx(after[n:], rel=1e-12)


def test_yang_zhang_sum_while_non_finite_terms_are_held():
    """A NaN term, then an infinite one: once the NaN has left, the sum taken
    from the ring is the infinity still held (an infinite output), and once
    that has left too the values are finite again."""
    n = 5
    cs = candles(40, seed=17)
    cs[10] = (0.5, 1.0, -1.0, 0.5, 0.0, 0)  # ln of a negative ratio: a NaN term
    cs[12] = (1.0, 2.0, 0.0, 1.5, 0.0, 0)  # ln(0): an infinite term
    got = updates(q.YangZhangVolatility(n, 1), cs)
    assert_rows(got, ref_yang_zhang(cs, n, 1))
    assert got[15:17] == [INF, INF]
    assert all(math.isfinite(x) for x in got[17:])
    assert_rows(q.YangZhangVolatility(n, 1).batch(*cols(cs, ("open", "high", "low", "close"))), got)


@pytest.mark.parametrize("lam", [0.94, 0.5, 5e-324, 0.9999999999999999])
def test_ewma_against_reference(lam):
    xs = jumpy_prices(500, seed=3)
    want = ref_ewma(xs, lam)
    assert_rows(updates(q.EwmaVolatility(lam), xs), want)
    assert_rows(q.EwmaVolatility(lam).batch(xs), want)


@pytest.mark.parametrize("params", [(2e-6, 0.1, 0.88), (1e-4, 0.0, 0.0), (0.3, 0.6, 0.3999999999999999)])
def test_garch_against_reference(params):
    xs = jumpy_prices(500, seed=4)
    want = ref_garch(xs, *params)
    assert_rows(updates(q.Garch11(*params), xs), want)
    assert_rows(q.Garch11(*params).batch_fast(xs), want)


@pytest.mark.parametrize(
    "make, ref",
    [
        (lambda: q.HistoricalVolatility(2), lambda xs: ref_historical(xs, 2, 252)),
        (lambda: q.HistoricalVolatility(7, 12), lambda xs: ref_historical(xs, 7, 12)),
        (lambda: q.HistoricalVolatility(), lambda xs: ref_historical(xs, 20, 252)),
        (lambda: q.RealizedVolatility(1), lambda xs: ref_realized(xs, 1)),
        (lambda: q.RealizedVolatility(6), lambda xs: ref_realized(xs, 6)),
        (lambda: q.BipowerVariation(2), lambda xs: ref_bipower(xs, 2)),
        (lambda: q.BipowerVariation(9), lambda xs: ref_bipower(xs, 9)),
        (lambda: q.JumpIndicator(2, 0.5), lambda xs: ref_jump(xs, 2, 0.5)),
        (lambda: q.JumpIndicator(), lambda xs: ref_jump(xs, 20, 3.0)),
        (lambda: q.JumpIndicator(8, 1.5), lambda xs: ref_jump(xs, 8, 1.5)),
        (lambda: q.VolatilityOfVolatility(2, 2), lambda xs: ref_vov(xs, 2, 2)),
        (lambda: q.VolatilityOfVolatility(5, 3), lambda xs: ref_vov(xs, 5, 3)),
        (lambda: q.VolatilityOfVolatility(), lambda xs: ref_vov(xs, 20, 20)),
    ],
)
def test_return_based_against_reference(make, ref):
    xs = jumpy_prices(700, seed=5)
    want = ref(xs)
    assert any(w is not None and w != 0 for w in want)
    assert_rows(updates(make(), xs), want)
    assert_rows(make().batch(xs), want)


@pytest.mark.parametrize("n, lookback", [(2, 2), (3, 3), (5, 4), (20, 60), (4, 33), (2, 70)])
def test_cone_against_reference(n, lookback):
    cs = candles(400, seed=8)
    # Closes at zero repeat the last result; a flat stretch makes equal volatilities.
    for i in (30, 31, 150, 399):
        o, h, lo, c, v, t = cs[i]
        cs[i] = (0.0, h, 0.0, 0.0, v, t)
    for i in range(200, 240):
        cs[i] = (50.0, 50.0, 50.0, 50.0, 1.0, 0)
    want = ref_cone(cs, n, lookback)
    assert_rows(updates(q.VolatilityCone(n, lookback), cs), want)
    assert_rows(q.VolatilityCone(n, lookback).batch(*cols(cs, ("high", "low", "close"))), want)


# ---------------------------------------------------------------- after a bad candle has left


def stepped_candles(n):
    """Candles on a repeating staircase of seven levels, each half a point wide."""
    return [(100 + (i % 7) * .25, 100.5 + (i % 7) * .25, 99.5 + (i % 7) * .25, 100.25 + (i % 7) * .25, 1000.0, 0)
            for i in range(n)]


OHLC = ("open", "high", "low", "close")
ESTIMATORS = [  # (class, period, the columns of its batch)
    (q.ParkinsonVolatility, 20, ("high", "low")),
    (q.ParkinsonVolatility, 7, ("high", "low")),
    (q.GarmanKlassVolatility, 20, OHLC),
    (q.RogersSatchellVolatility, 20, OHLC),
    (q.RogersSatchellVolatility, 3, OHLC),
    (q.YangZhangVolatility, 20, OHLC),
    (q.YangZhangVolatility, 4, OHLC),
]
# Candles that pass the candle checks yet give a term that is not finite, or
# a huge one, to the estimators (and to Yang-Zhang's two return windows).
BAD_CANDLES = {
    "zeros": (0.0, 0.0, 0.0, 0.0, 0.0, 0),  # ln(0 / 0): NaN terms
    "zero low": (100.0, 100.5, 0.0, 100.2, 1000.0, 0),  # ln(h / 0): infinite terms
    "zero open and low": (0.0, 100.5, 0.0, 100.2, 1000.0, 0),
    "low a hair above zero": (100.0, 100.5, 1e-300, 100.2, 1000.0, 0),  # a term 2e10 times the others
    # Quotients that leave the doubles: finite logs of about -749 (log_ratio),
    # where the log of the rounded quotient is infinite.
    "low at the least subnormal": (100.0, 100.5, 5e-324, 100.2, 1000.0, 0),
    "prices at the least subnormal": (5e-324, 5e-324, 5e-324, 5e-324, 1000.0, 0),
    "prices at 1e300": (1e300, 1e300, 1e300, 1e300, 1000.0, 0),
}


@pytest.mark.parametrize("bad", list(BAD_CANDLES))
@pytest.mark.parametrize("cls, n, names", ESTIMATORS, ids=lambda v: getattr(v, "__name__", None))
def test_a_bad_candle_that_has_left_leaves_no_trace(cls, n, names, bad):
    """From the row a bad candle has left the window on, update and batch read
    what a fresh object fed that window reads (Yang-Zhang's needs one candle
    more, for the previous close). While it is in the window the rule for
    such terms stands: an infinite variance reads +inf, a NaN one 0.0; a
    candle of zeros and the next (0 against the previous close) keep a
    Yang-Zhang window too."""
    at = 30
    cs = stepped_candles(at + 4 * n + 30)
    cs[at] = BAD_CANDLES[bad]
    got = updates(cls(n), cs)
    assert_rows(cls(n).batch(*cols(cs, names)), got)
    need = n + 1 if cls is q.YangZhangVolatility else n
    start = at + need + (1 if cls is q.YangZhangVolatility else 0)
    for i in range(start, len(cs)):
        want = updates(cls(n), cs[i + 1 - need: i + 1])[-1]
        assert math.isclose(got[i], want, rel_tol=1e-9), (i, got[i], want)
    if cls is not q.YangZhangVolatility and bad in ("zeros", "zero low"):
        assert got[at: at + n] == [0.0 if bad == "zeros" else INF] * n


@pytest.mark.parametrize("price", [5e-324, 1e-300, 1e300])
@pytest.mark.parametrize("make, names", [
    (q.ParkinsonVolatility, ("high", "low")),
    (q.GarmanKlassVolatility, OHLC),
    (q.RogersSatchellVolatility, OHLC),
    (q.YangZhangVolatility, OHLC),
    (lambda: q.YangZhangVolatility(3), OHLC),
    (q.VolatilityCone, ("high", "low", "close")),
    (lambda: q.VolatilityCone(2, 2), ("high", "low", "close")),
], ids=["parkinson", "garman-klass", "rogers-satchell", "yang-zhang", "yang-zhang(3)", "cone", "cone(2, 2)"])
def test_candle_classes_after_a_candle_far_from_the_prices(make, names, price):
    """One candle whose prices are all 5e-324 (or 1e-300, 1e300) among
    ordinary candles: its returns against the closes around it are finite
    (about -749 and +749 for 5e-324), so once it has left the window every
    route reads what a fresh object fed that window reads, where an infinite
    return kept the value at inf for good."""
    at = 30
    cs = candles(200)
    cs[at] = (price,) * 4 + cs[at][4:]
    got = updates(make(), cs)
    assert_rows(make().batch(*cols(cs, names)), got)
    need = make().warmup_period()
    for i in range(at + need, len(cs)):
        want = updates(make(), cs[i + 1 - need: i + 1])[-1]
        assert all(map(math.isfinite, got[i] if isinstance(got[i], tuple) else (got[i],))), i
        assert got[i] == pytest.approx(want, rel=1e-9, abs=1e-9), i


@pytest.mark.parametrize("n", [2, 21])
def test_yang_zhang_after_a_candle_of_zeros_in_ordinary_candles(n):
    cs = candles(160)
    cs[60] = (0.0, 0.0, 0.0, 0.0, 0.0, cs[60][5])
    got = updates(q.YangZhangVolatility(n), cs)
    assert_rows(q.YangZhangVolatility(n).batch(*cols(cs, OHLC)), got)
    for i in range(60 + n + 2, len(cs)):
        want = updates(q.YangZhangVolatility(n), cs[i - n: i + 1])[-1]
        assert math.isclose(got[i], want, rel_tol=1e-9), (i, got[i], want)


@pytest.mark.parametrize("bad", ["zeros", "zero low", "low at the least subnormal"])
@pytest.mark.parametrize("n", [2, 20])
def test_yang_zhang_batch_in_pieces_that_end_at_a_bad_candle(n, bad):
    """A piece of the batch that ends at (or just after) a candle whose terms
    are not finite leaves them in the return windows, and the next piece,
    whose prices all lie in the ordinary range, pushes its terms onto windows
    that still hold them: every split reads what update reads."""
    at = 40
    cs = stepped_candles(at + 3 * n + 40)
    cs[at] = BAD_CANDLES[bad]
    want = updates(q.YangZhangVolatility(n), cs)
    for cuts in ([at + 1], [at], [at + 1, at + 2], [at - 1, at + 1, at + n]):
        yz, got = q.YangZhangVolatility(n), array.array("d")
        for a, b in zip([0] + cuts, cuts + [len(cs)]):
            got.extend(yz.batch(*cols(cs[a:b], OHLC)))
        assert_rows(got, want)


@pytest.mark.parametrize("n", [1, 2, 5])
def test_range_estimators_over_runs_of_bad_candles(n):
    """Runs of candles with terms of both kinds, then ordinary ones: the sum
    a window holds is that of the kinds it keeps (an infinity of one sign
    stays infinite after another infinity has left), and the values return
    once the run has left."""
    cs = stepped_candles(60)
    cs[20:26] = [BAD_CANDLES["zero low"], BAD_CANDLES["zero low"], BAD_CANDLES["zeros"], BAD_CANDLES["zero low"],
                 BAD_CANDLES["zeros"], BAD_CANDLES["zeros"]]
    cs[30] = cs[31] = BAD_CANDLES["zero low"]
    for cls in TERMS:
        want = ref_range(cls, cs, n, 252)
        assert_rows(updates(cls(n), cs), want)
        fresh = [None] * (n - 1) + [updates(cls(n), cs[i + 1 - n: i + 1])[-1] for i in range(n - 1, len(cs))]
        assert want[32 + n:] == pytest.approx(fresh[32 + n:], rel=1e-12)
    if n == 2:
        assert updates(q.ParkinsonVolatility(2), cs)[31:33] == [INF, INF]


RETURN_WINDOWS = [  # classes whose returns go through the sample-variance window
    lambda: q.HistoricalVolatility(10),
    lambda: q.JumpIndicator(10, 2.0),
    lambda: q.VolatilityOfVolatility(5, 6),
]
BAD_PRICES = {
    "zero": [0.0],  # no price: skipped
    "huge": [1e300],  # two returns of about +-686
    # a price ratio beyond the doubles: finite returns of about -749, then +749
    "least subnormal": [5e-324],
    "least subnormal twice": [5e-324, 1e-320, 5e-324],
}


@pytest.mark.parametrize("bad", list(BAD_PRICES))
@pytest.mark.parametrize("make", RETURN_WINDOWS, ids=["historical", "jump", "vov"])
def test_return_windows_after_a_bad_price(make, bad):
    """Once the returns of a bad price have left, the value is a fresh
    object's over the same accepted prices, in update and batch."""
    ps = prices(150, seed=8)
    ps[50: 50 + len(BAD_PRICES[bad])] = BAD_PRICES[bad]
    got = updates(make(), ps)
    assert_rows(make().batch(ps), got)
    kept = [(i, p) for i, p in enumerate(ps) if p > 0.0]
    need = make().warmup_period()
    last_bad = 50 + len(BAD_PRICES[bad]) - 1
    for k in range(need, len(kept)):
        i = kept[k][0]
        window = [p for _, p in kept[k + 1 - need: k + 1]]
        if kept[k + 1 - need][0] <= last_bad + 1:
            continue  # a return of the bad price is still in the window
        want = make().batch(window)[-1]
        assert math.isclose(got[i], want, rel_tol=1e-9, abs_tol=1e-12), (i, got[i], want)


def runs_of_prices(n, seed):
    """Ticks on a cent grid (repeats give zero returns) with, at rows of every
    remainder by four and next to every 256th row, prices that are none,
    tiny and huge prints and a stretch of them: the batch of the return
    windows takes its returns a run of prices at a time, and these end runs,
    or give quotients beyond the normal doubles, at every place a run has."""
    xs = walk(n, seed, 100.0, step=0.02, places=2, floor=1.0)
    odd = [0.0, -0.0, -1.0, NAN, INF, -INF, 5e-324, 4e-320, 1e-310, 1e-300, 1e300, sys.float_info.max]
    at = [0, 1, 2, 3, 4, 5, 6, 7, 9, 254, 255, 256, 257, 258, 510, 511, 512, 513, 514, 515, 1023, 1024, 1025, 1500]
    for k, i in enumerate(at):
        xs[i] = odd[k % len(odd)]
    xs[1700:1712] = odd
    return xs


@pytest.mark.parametrize("cls, n", [(cls, n) for cls in (q.RealizedVolatility, q.BipowerVariation) for n in (2, 3, 20, 300)]
                         + [(q.RealizedVolatility, 1)])
def test_return_windows_batch_in_runs_of_prices(cls, n):
    """batch, batch_fast, and batch in pieces with updates between, give the
    updates' bits whatever ends the runs of prices and wherever."""
    xs = runs_of_prices(2000, seed=3)
    want = updates(cls(n), xs)
    assert sum(w is not None for w in want) > 1000
    assert_rows(cls(n).batch(xs), want)
    assert_rows(cls(n).batch_fast(xs), want)
    obj, got, i = cls(n), [], 0
    for k, size in enumerate([1, 3, 255, 257, 4, 100, 600, 9, 1000] * 2):
        piece = xs[i: i + size]
        got += updates(obj, piece) if k % 3 == 1 else [None if v != v else v for v in obj.batch(piece)]
        i += size
    assert_rows(got, want)


# ---------------------------------------------------------------- rules of the classes


def test_range_estimators_take_any_valid_prices():
    p = q.ParkinsonVolatility(2)
    assert updates(p, [(1, 1, 0, 1, 0, 0), (1, 1, 1, 1, 0, 0)]) == [None, INF]
    assert updates(q.ParkinsonVolatility(1), [(0, 1, -1, 0, 0, 0)]) == [0.0]  # a NaN term reads as 0
    for cls in TERMS:
        with pytest.raises(ValueError, match=r"^invalid candle: open, high, low, close must all be finite$"):
            cls(2).update((1.0, NAN, 1.0, 1.0, 0.0, 0))
        with pytest.raises(ValueError, match=r"^invalid candle: volume must be non-negative$"):
            cls(2).update((1.0, 1.0, 1.0, 1.0, -1.0, 0))


def test_parkinson_batch_finite_text_without_open_or_close():
    with pytest.raises(ValueError) as info:
        q.ParkinsonVolatility(2).batch([1.0, NAN], [1.0, 1.0])
    assert str(info.value) == "invalid candle: open, high, low, close must all be finite"


def test_garman_klass_batch_stops_at_a_bad_row():
    cs = candles(8, seed=1)
    data = cols(cs, ("open", "high", "low", "close"))
    data[0][2] = data[1][2] + 1.0
    obj, twin = q.GarmanKlassVolatility(2), q.GarmanKlassVolatility(2)
    with pytest.raises(ValueError) as info:
        obj.batch(*data)
    assert str(info.value) == "invalid candle: high must be >= open and >= close"
    updates(twin, cs[:2])
    assert_rows(updates(obj, cs[2:]), updates(twin, cs[2:]))


def test_yang_zhang_first_candle_only_stores_its_close():
    yz = q.YangZhangVolatility(2)
    assert yz.warmup_period() == 3
    updates(yz, FOUR[:2])
    assert yz.is_ready() is False
    assert yz.update(FOUR[2]) is not None
    yz.reset()
    assert (yz.periods, yz.k) == ((2, 252), 0.0783410138248848)
    assert repr(yz) == "YangZhangVolatility(period=2, trading_periods=252)"
    assert updates(yz, FOUR) == updates(q.YangZhangVolatility(2), FOUR)


@pytest.mark.parametrize(
    "make",
    [q.EwmaVolatility, q.Garch11, q.HistoricalVolatility, q.RealizedVolatility, q.BipowerVariation,
     q.JumpIndicator, q.VolatilityOfVolatility],
)
def test_prices_not_above_zero_are_skipped(make):
    xs = prices(80, seed=2)
    a, b = make(), make()
    for i, x in enumerate(xs):
        if i in (0, 10, 45):
            for bad in (0.0, -0.0, -5.0, NAN, INF, -INF):
                assert a.update(bad) is None
        assert same(a.update(x), b.update(x))
    holes = list(xs)
    holes[1] = holes[20] = 0.0
    holes[2] = -1.0
    out = make().batch(holes)
    assert all(math.isnan(out[i]) for i in (1, 2, 20))
    assert_rows(out, [None if i in (1, 2, 20) else v for i, v in enumerate(updates(make(), holes))])


def test_ewma_skipped_value_keeps_the_chain():
    assert_rows(q.EwmaVolatility().batch([100.0, NAN, 110.0]), [None, None, 0.09531017980432493])
    g = q.Garch11()
    assert g.update(1e-320) is None and g.update(2e-320) == 0.009999999999999995  # subnormal prices count


def test_jump_indicator_rules():
    # The first flag comes with the 22nd valid price.
    assert q.JumpIndicator().warmup_period() == 22
    flat = [100.0] * 22 + [150.0]
    assert updates(q.JumpIndicator(), flat)[21:] == [0.0, 0.0]  # zero variance: no jump
    # Returns of +-r around a zero mean: sample sd r * sqrt(n / (n - 1)).
    n, r = 4, 0.01
    base = [100.0]
    for i in range(n):
        base.append(base[-1] * math.exp(r if i % 2 else -r))
    j = q.JumpIndicator(n, 1.0)
    updates(j, base)
    assert j.update(base[-1] * math.exp(0.5)) == 1.0
    j = q.JumpIndicator(n, 1.0)
    updates(j, base)
    assert j.update(base[-1] * math.exp(-0.5)) == -1.0


def test_jump_at_exactly_the_threshold_is_not_a_jump():
    """A threshold chosen so that sd * threshold is exactly the deviation of
    the next return: no flag; a threshold one step lower flags the jump."""
    xs = [100.0, 101.0, 99.0, 100.5, 98.0, 103.0]
    w = SampleWindow(4)
    for a, b in zip(xs, xs[1:-1]):
        w.push(math.log(b / a), test=False)
    sd = math.sqrt(w.var())
    dev = math.log(xs[-1] / xs[-2]) - w.mean()
    t = dev / sd
    while sd * t < dev:
        t = math.nextafter(t, INF)
    while sd * t > dev:
        t = math.nextafter(t, 0.0)
    assert sd * t == dev
    assert updates(q.JumpIndicator(4, t), xs)[-1] == 0.0
    lower = math.nextafter(t, 0.0)
    assert sd * lower < dev
    assert updates(q.JumpIndicator(4, lower), xs)[-1] == 1.0
    # The same on the falling side.
    down = xs[:-1] + [xs[-2] * (xs[-2] / xs[-1])]
    dev = math.log(down[-1] / down[-2]) - w.mean()
    t = -dev / sd
    while sd * (-t) > dev:
        t = math.nextafter(t, INF)
    while sd * (-t) < dev:
        t = math.nextafter(t, 0.0)
    assert sd * (-t) == dev
    assert updates(q.JumpIndicator(4, t), down)[-1] == 0.0
    assert updates(q.JumpIndicator(4, math.nextafter(t, 0.0)), down)[-1] == -1.0


def test_cone_median_and_percentile_shapes():
    cs = candles(200, seed=21)
    for lookback in (3, 4):
        for row in updates(q.VolatilityCone(20, lookback), cs):
            if row is None:
                continue
            cur, lo, med, hi, pct = row
            assert lo <= med <= hi and lo <= cur <= hi
            assert 1 / lookback * 100 <= pct <= 100.0
    # lookback 3: the median is the middle sorted value.
    got = [r for r in updates(q.VolatilityCone(20, 3), cs) if r is not None]
    ref = [r for r in ref_cone(cs, 20, 3) if r is not None]
    assert all(g[2] == sorted((g[1], g[2], g[3]))[1] for g in got)
    assert_rows(got, ref)


def test_cone_zero_close_repeats_the_last_result():
    c = q.VolatilityCone(2, 2)
    zero = (0.0, 0.0, 0.0, 0.0, 0.0, 0)
    assert c.update(zero) is None
    cs = [(x, x, x, x, 0.0, 0) for x in (100.0, 101.0, 99.5, 102.0)]
    first = updates(c, cs)[-1]
    assert c.update(zero) == first
    twin = q.VolatilityCone(2, 2)
    updates(twin, cs)
    more = [(x, x, x, x, 0.0, 0) for x in (103.0, 98.0, 99.0)]
    assert_rows(updates(c, more), updates(twin, more))
    # The same in batch: the row repeats the stored result.
    b = q.VolatilityCone(2, 2)
    out = b.batch([100.0, 101.0, 99.5, 102.0, 0.0], [100.0, 101.0, 99.5, 102.0, 0.0], [100.0, 101.0, 99.5, 102.0, 0.0])
    assert tuple(out[4]) == tuple(out[3]) == first


def test_cone_batch_texts():
    c = q.VolatilityCone(2, 2)
    with pytest.raises(ValueError) as info:
        c.batch([1.0, 2.0], [1.0], [1.0, 2.0])
    assert str(info.value) == "high, low, close must be equal length"
    cs = [(x, x, x, x, 0.0, 0) for x in (100.0, 101.0, 99.5, 102.0, 103.0)]
    data = cols(cs, ("high", "low", "close"))
    data[1][3] = 200.0
    with pytest.raises(ValueError) as info:
        c.batch(*data)
    assert str(info.value) == "invalid candle: high must be >= low"
    twin = q.VolatilityCone(2, 2)
    updates(twin, cs[:3])
    assert_rows(updates(c, cs[3:]), updates(twin, cs[3:]))
    assert q.VolatilityCone().batch([], [], []).shape == (0, 5)


@pytest.mark.huge_alloc
@pytest.mark.parametrize(
    "cls, args",
    [(q.ParkinsonVolatility, (2**59,)), (q.GarmanKlassVolatility, (2**59, 1)), (q.RogersSatchellVolatility, (2**59,)),
     (q.VolatilityOfVolatility, (2**59, 2)), (q.VolatilityOfVolatility, (2, 2**59)),
     (q.VolatilityCone, (2**59, 2)), (q.VolatilityCone, (2, 2**59))],
)
def test_windows_no_allocation_can_hold(cls, args):
    # A length a buffer may have, but not one any allocation gives.
    with pytest.raises(MemoryError):
        cls(*args)


def test_cone_lookback_beyond_max_period():
    c = q.VolatilityCone(2, 16777217)
    assert c.windows == (2, 16777217) and c.warmup_period() == 16777219
    assert updates(c, FOUR) == [None] * 4
