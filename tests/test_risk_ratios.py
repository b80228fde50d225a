"""Risk ratios: mean-deviation, benchmark-relative, downside and threshold
ratios, the K-ratio and the win/loss statistics.

Values are checked against the worked examples and against plain-Python
references that follow each class's arithmetic step by step (bit for bit),
plus two-pass textbook forms of the same statistics (to a tolerance)."""

import math
import random
from fractions import Fraction

import pytest

import quorix as q
from contract import assert_rows, same
from helpers import owes_residue, residue_floor

INF = math.inf
NAN = math.nan


def run(obj, xs):
    return [obj.update(*x) if isinstance(x, tuple) else obj.update(x) for x in xs]


def returns(n, seed=1, mu=0.0005, sigma=0.02, zeros=0.1):
    """Per-period returns, a share of them exactly zero (+0.0 or -0.0)."""
    rnd = random.Random(seed)
    return [rnd.choice((0.0, -0.0)) if rnd.random() < zeros else rnd.gauss(mu, sigma) for _ in range(n)]


def pairs(n, seed=2, beta=1.3):
    """(asset, benchmark) returns, the asset following the benchmark."""
    rnd = random.Random(seed)
    out = []
    for _ in range(n):
        b = rnd.gauss(0.0004, 0.01)
        out.append((beta * b + rnd.gauss(0.0002, 0.006), b))
    return out


def fma(a, b, c):
    """a * b + c with one rounding."""
    return float(Fraction(a) * Fraction(b) + Fraction(c))


# ---------------------------------------------------------------- worked examples

A = (0.02, -0.01, 0.03, -0.02)
EXAMPLES = [
    # (label, factory, inputs, expected; an expected value given as ("about", v, tol) is approximate)
    ("sharpe", lambda: q.SharpeRatio(2), (0.01, 0.03), [None, 1.4142135623730951]),
    ("sharpe rf", lambda: q.SharpeRatio(3, risk_free=0.001), (0.01, 0.03, 0.02, -0.01),
     [None, None, 1.9, ("about", 0.5925, 1e-4)]),
    ("sharpe flat", lambda: q.SharpeRatio(2), (0.02, 0.02, 0.02), [None, 0.0, 0.0]),
    ("m2", lambda: q.M2Measure(2, 0.005, 0.02), (0.01, 0.03), [None, ("about", 0.026213, 1e-6)]),
    ("m2 flat", lambda: q.M2Measure(2, 0.3, 0.02), (0.02, 0.02, 0.02), [None, 0.0, 0.0]),
    ("info flat", lambda: q.InformationRatio(2), ((0.5, 0.25), (0.75, 0.5), (1.25, 1.0)), [None, 0.0, 0.0]),
    ("treynor", lambda: q.TreynorRatio(2), ((0.02, 0.01), (0.04, 0.02), (0.0, 0.0)), [None, 0.015, 0.01]),
    ("alpha", lambda: q.Alpha(2), ((0.02, 0.01), (0.04, 0.02), (0.0, 0.0)), [None, 0.0, 0.0]),
    ("treynor flat benchmark", lambda: q.TreynorRatio(2), ((0.01, 0.02), (0.03, 0.02)), [None, 0.0]),
    ("alpha flat benchmark", lambda: q.Alpha(2, risk_free=0.005), ((0.01, 0.02), (0.03, 0.02)), [None, 0.015]),
    ("treynor negative beta", lambda: q.TreynorRatio(3, risk_free=0.001), ((0.03, 0.01), (0.01, 0.03), (0.05, 0.02)),
     [None, None, ("about", -0.029, 1e-12)]),
    ("alpha negative beta", lambda: q.Alpha(3, risk_free=0.001), ((0.03, 0.01), (0.01, 0.03), (0.05, 0.02)),
     [None, None, ("about", 0.048, 1e-12)]),
    ("sortino", lambda: q.SortinoRatio(2), A, [None, 0.7071067811865476, 1.414213562373095, 0.35355339059327373]),
    ("upside", lambda: q.UpsidePotentialRatio(2), A,
     [None, 1.4142135623730951, 2.1213203435596424, 1.0606601717798212]),
    ("omega", lambda: q.OmegaRatio(2), A, [None, 2.0, 3.0, 1.5]),
    ("sortino 4", lambda: q.SortinoRatio(4), A, [None, None, None, ("about", 0.4472, 1e-4)]),
    ("upside 4", lambda: q.UpsidePotentialRatio(4), A, [None, None, None, ("about", 1.1180, 1e-4)]),
    ("omega 4", lambda: q.OmegaRatio(4), A, [None, None, None, ("about", 1.6667, 1e-4)]),
    ("sortino all above", lambda: q.SortinoRatio(3), (0.01, 0.02, 0.03), [None, None, 0.0]),
    ("upside all above", lambda: q.UpsidePotentialRatio(3), (0.01, 0.02, 0.03), [None, None, 0.0]),
    ("omega all above", lambda: q.OmegaRatio(3), (0.01, 0.02, 0.03), [None, None, INF]),
    ("omega on threshold", lambda: q.OmegaRatio(2), (0.0, 0.0), [None, 1.0]),
    ("omega gain and threshold", lambda: q.OmegaRatio(2), (0.01, 0.0), [None, INF]),
    ("omega one", lambda: q.OmegaRatio(1), (0.5, 0.0, -0.5), [INF, 1.0, 0.0]),
    ("kratio", lambda: q.KRatio(3), (0.01, 0.02, 0.03, 0.0), [None, None, 8.660254037844389, 1.7320508075688767]),
    ("kratio 4", lambda: q.KRatio(4), (0.01, -0.02, 0.03, 0.01), [None, None, None, ("about", 1.3128, 1e-4)]),
    ("kratio exact line", lambda: q.KRatio(3), (1.0, 1.0, 1.0), [None, None, 0.0]),
    ("kratio rounded line", lambda: q.KRatio(3), (0.01, 0.01, 0.01), [None, None, ("about", 8.15e15, 0.01e15)]),
    ("kratio falling", lambda: q.KRatio(3), (-0.01, -0.02, -0.015), [None, None, ("below", 0.0)]),
    ("profit factor", lambda: q.ProfitFactor(3), (0.5, -0.25, 1.0, 0.0, 0.0, 0.0), [None, None, 6.0, 4.0, INF, 1.0]),
    ("gain/loss", lambda: q.GainLossRatio(4), (0.5, -0.25, 1.0, -0.75, 0.0, 0.0, 0.0, 0.0),
     [None, None, None, 1.5, 2.0, 1.3333333333333333, 0.0, 1.0]),
    ("kelly", lambda: q.KellyCriterion(4), (0.5, -0.25, 1.0, -0.75, 0.0, -1.0, 0.0, 0.0),
     [None, None, None, 0.16666666666666669, -0.125, -0.40625, -1.0, -1.0]),
    ("kelly one", lambda: q.KellyCriterion(1), (2.0, -2.0, 0.0), [1.0, -1.0, 0.0]),
    ("profit factor one", lambda: q.ProfitFactor(1), (2.0, -2.0, 0.0), [INF, 0.0, 1.0]),
    ("gain/loss one", lambda: q.GainLossRatio(1), (2.0, -2.0, 0.0), [INF, 0.0, 1.0]),
    ("expectancy", lambda: q.Expectancy(3), (0.5, -0.25, 1.0, -0.5, 0.0),
     [None, None, 1.6666666666666667, 0.2222222222222222, 0.3333333333333333]),
    ("expectancy no loss", lambda: q.Expectancy(2), (0.5, 0.25), [None, 0.0]),
    ("win rate", lambda: q.WinRate(3), (0.1, 0.0, -0.2, 0.3, 0.4),
     [None, None, 0.3333333333333333, 0.3333333333333333, 0.6666666666666666]),
    ("gain to pain", lambda: q.GainToPainRatio(2), (-0.5, -0.25, 0.0, 0.0), [None, -1.0, -1.0, 0.0]),
    # Once -0.1 and -0.2 have left, the window of zeros sums to exactly 0: no
    # residue of them stays to make a ratio of.
    ("gain to pain residue", lambda: q.GainToPainRatio(2), (-0.1, -0.2, 0.0, 0.0, 0.0), [None, -1.0, -1.0, 0.0, 0.0]),
]


@pytest.mark.parametrize("label, make, xs, want", EXAMPLES, ids=[e[0] for e in EXAMPLES])
def test_worked_examples(label, make, xs, want):
    got = run(make(), xs)
    assert len(got) == len(want)
    for g, w in zip(got, want):
        if isinstance(w, tuple) and w[0] == "about":
            assert g is not None and abs(g - w[1]) <= w[2], (g, w)
        elif isinstance(w, tuple) and w[0] == "below":
            assert g is not None and g < w[1], (g, w)
        else:
            assert same(g, w), (g, w)
    # batch gives the same values, NaN for None
    obj = make()
    cols = list(zip(*xs)) if isinstance(xs[0], tuple) else [xs]
    assert_rows(obj.batch(*[list(c) for c in cols]), got)


# ---------------------------------------------------------------- step-by-step references

class Ring:
    def __init__(self, n):
        self.n, self.v = n, []

    def push(self, x):
        """Appends x; returns the value that left a full window, or None."""
        gone = self.v.pop(0) if len(self.v) == self.n else None
        self.v.append(x)
        return gone

    @property
    def full(self):
        return len(self.v) == self.n


class MomentWindow:
    """The last n values with sums of deviations about a pivot that moves to
    the window mean every n pushes (the first move on the push that fills it),
    and between those, the count left as it is, when the sums owe the residue
    rule a rebuild (the squares entered and left since the last move against
    the central sum; a move whose own sums owe one carries NaN)."""

    def __init__(self, n):
        self.ring, self.n = Ring(n), n
        self.pivot, self.s1, self.s2, self.count = None, 0.0, 0.0, 0
        self.carried, self.floor = 0.0, 0.0

    def owes(self):
        return owes_residue(self.carried, 0.0, self.s1, self.s2, self.n, self.floor)

    def push(self, x):
        gone = self.ring.push(x)
        if gone is not None:
            d = gone - self.pivot
            self.s1, self.s2 = self.s1 - d, self.s2 - d * d
            self.carried += d * d
        if self.pivot is None:
            self.pivot, self.floor = x, residue_floor(x, self.n)
        d = x - self.pivot
        self.s1, self.s2 = self.s1 + d, self.s2 + d * d
        self.carried += d * d
        self.count += 1
        if self.count >= self.n or (gone is not None and self.owes()):
            t = 0.0
            for v in self.ring.v:
                t = t + v
            m = t / len(self.ring.v)
            if all(v == self.ring.v[0] for v in self.ring.v):
                m = self.ring.v[0]
            self.s1 = self.s2 = 0.0
            for v in self.ring.v:
                d = v - m
                self.s1, self.s2 = self.s1 + d, self.s2 + d * d
            self.pivot = m
            if self.count >= self.n:
                self.count = 0
            self.floor, self.carried = residue_floor(m, self.n), self.s2
            if self.owes():
                self.carried = math.nan

    def sample(self):
        """(mean, deviation) of a full window, or None without sample variance."""
        n = float(self.n)
        m = self.s1 / n
        v = fma(n, -(m * m), self.s2) / (n + -1.0)
        if not v > 0.0:
            return None
        return self.pivot + m, math.sqrt(v)


def ref_mean_deviation(kind, n, xs, rf=0.0, bsd=0.0):
    w, out = MomentWindow(n), []
    for x in xs:
        if kind == "info":
            x = x[0] - x[1]
        w.push(x)
        if not w.ring.full:
            out.append(None)
            continue
        s = w.sample()
        if s is None or all(v == w.ring.v[0] for v in w.ring.v):  # a flat window has no deviation
            out.append(0.0)
        elif kind == "sharpe":
            out.append((s[0] - rf) / s[1])
        elif kind == "m2":
            out.append(((s[0] - rf) / s[1]) * bsd + rf)
        else:
            out.append(s[0] / s[1])
    return out


class PairWindow:
    def __init__(self, n):
        self.ring, self.n = Ring(n), n
        self.px = self.py = None
        self.sx = self.sy = self.sxx = self.syy = self.sxy = 0.0
        self.count = 0

    def _add(self, x, y, sign):
        dx, dy = x - self.px, y - self.py
        if sign < 0:
            self.sx, self.sy = self.sx - dx, self.sy - dy
            self.sxx, self.syy, self.sxy = self.sxx - dx * dx, self.syy - dy * dy, self.sxy - dy * dx
        else:
            self.sx, self.sy = self.sx + dx, self.sy + dy
            self.sxx, self.syy, self.sxy = dx * dx + self.sxx, dy * dy + self.syy, dy * dx + self.sxy

    def push(self, x, y):
        gone = self.ring.push((x, y))
        if gone is not None:
            self._add(gone[0], gone[1], -1)
        if self.px is None:
            self.px, self.py = x, y
        self._add(x, y, 1)
        self.count += 1
        if self.count >= self.n:
            tx = ty = 0.0
            for a, b in self.ring.v:
                tx, ty = tx + a, ty + b
            c = float(len(self.ring.v))
            self.px, self.py = tx / c, ty / c
            self.sx = self.sy = self.sxx = self.syy = self.sxy = 0.0
            for a, b in self.ring.v:
                self._add(a, b, 1)
            self.count = 0


def ref_benchmark(kind, n, ps, rf=0.0):
    w, out = PairWindow(n), []
    for a, b in ps:
        w.push(a, b)
        if not w.ring.full:
            out.append(None)
            continue
        N = float(n)
        ma, mb = w.sx / N, w.sy / N
        mean_a, mean_b = w.px + ma, mb + w.py
        var_b = w.syy / N - mb * mb
        flat = all(b == w.ring.v[0][1] for _, b in w.ring.v)
        beta = (w.sxy / N - mb * ma) / var_b if var_b > 0.0 and not flat else None
        if kind == "treynor":
            out.append(0.0 if beta is None or beta == 0.0 else (mean_a - rf) / beta)
        else:
            out.append(mean_a - rf if beta is None else mean_a - ((mean_b - rf) * beta + rf))
    return out


def ref_sortino(n, xs, mar=0.0):
    ring, total, count, out = Ring(n), 0.0, 0, []
    for x in xs:
        gone = ring.push(x)
        if gone is not None:
            total = total - gone
        total = x + total
        count += 1
        if count >= n:
            total = -0.0
            for v in ring.v:
                total = total + v
            count = 0
        if not ring.full:
            out.append(None)
            continue
        acc = 0.0
        for v in ring.v:
            d = v - mar
            if d < 0.0:
                acc = d * d + acc
        qq = acc / n
        out.append(0.0 if qq == 0.0 else (total / n - mar) / math.sqrt(qq))
    return out


def ref_upside(n, xs, mar=0.0):
    ring, up, down, ups, downs, out = Ring(n), 0.0, 0.0, 0, 0, []
    for x in xs:
        gone = ring.push(x)
        if gone is not None:
            d = gone - mar
            m = d if d < 0.0 else 0.0
            up, down = up - (d if d > 0.0 else 0.0), down - m * m
            ups, downs = ups - (d > 0.0), downs - (m * m != 0.0)
        d = x - mar
        m = d if d < 0.0 else 0.0
        up, down = (d if d > 0.0 else 0.0) + up, m * m + down
        ups, downs = ups + (d > 0.0), downs + (m * m != 0.0)
        if not ring.full:
            out.append(None)
            continue
        g = down / n
        out.append(((up if ups else 0.0) / n) / math.sqrt(g) if downs and g > 0.0 else 0.0)
    return out


def ref_omega(n, xs, t=0.0):
    ring, out = Ring(n), []
    for x in xs:
        ring.push(x)
        if not ring.full:
            out.append(None)
            continue
        gain = loss = 0.0
        for v in ring.v:
            d = v - t
            if d >= 0.0:
                gain = gain + d
            if d < 0.0:
                loss = loss - d
        out.append(gain / loss if loss != 0.0 else (INF if gain != 0.0 else 1.0))
    return out


def ref_k_ratio(n, xs):
    ring, out = Ring(n), []
    for x in xs:
        ring.push(x)
        if not ring.full:
            out.append(None)
            continue
        c, total, s = [], 0.0, 0.0
        for r in ring.v:
            total = total + r
            c.append(total)
            s = s + total
        N = float(n)
        xbar, ybar = (1.0 + N) * 0.5, s / N
        sxy = sxx = 0.0
        for t, ct in enumerate(c, 1):
            dt, dy = float(t) - xbar, ct - ybar
            sxy, sxx = sxy + dy * dt, sxx + dt * dt
        slope = sxy / sxx
        intercept = ybar - xbar * slope
        sse = 0.0
        for t, ct in enumerate(c, 1):
            e = ct - (t * slope + intercept)
            sse = sse + e * e
        out.append(0.0 if sse <= 0.0 else slope / math.sqrt((sse / (N - 2.0)) / sxx))
    return out


def scan(v):
    g = lo = 0.0
    w = nl = 0
    for x in v:
        if x > 0.0:
            g, w = g + x, w + 1
        elif x < 0.0:
            lo, nl = lo - x, nl + 1
    return g, lo, w, nl


def ref_rescan(kind, n, xs):
    ring, out = Ring(n), []
    for x in xs:
        ring.push(x)
        if not ring.full:
            out.append(None)
            continue
        g, lo, w, nl = scan(ring.v)
        if kind == "profit":
            out.append(g / lo if lo != 0.0 else (INF if g != 0.0 else 1.0))
        elif kind == "gainloss":
            if nl == 0:
                out.append(INF if w > 0 else 1.0)
            else:
                out.append(((g / w) if w else 0.0) / (lo / nl))
        elif kind == "kelly":
            p = w / n
            if nl == 0:
                out.append(p)
            elif w == 0:
                out.append(-1.0)
            else:
                out.append(p - (1.0 - p) / ((g / w) / (lo / nl)))
        else:  # win rate
            out.append(w / n)
    return out


def ref_running(kind, n, xs):
    ring, total, losses, nl, out = Ring(n), 0.0, 0.0, 0, []
    for x in xs:
        o = ring.push(x)
        if o is not None:
            total = total - o
            if o < 0.0:
                losses, nl = o + losses, nl - 1
        total = total + x
        if x < 0.0:
            losses, nl = losses - x, nl + 1
        if not ring.full:
            out.append(None)
        elif kind == "pain":
            out.append(total / losses if nl and losses > 0.0 else 0.0)
        else:
            out.append(0.0 if nl == 0 else (total / n) / (losses / nl))
    return out


R = returns(700)
R_OFF = [0.8 + x for x in returns(500, seed=4)]  # far from zero: the pivot keeps the deviation
P = pairs(600)
R_Q = [round(x * 80) / 80 for x in returns(300, seed=9)]  # many values exactly on the level 0.0125
REFERENCES = [
    # (label, factory, inputs, reference outputs)
    ("sharpe 2", lambda: q.SharpeRatio(2), R, ref_mean_deviation("sharpe", 2, R)),
    ("sharpe 30 rf", lambda: q.SharpeRatio(30, 0.0003), R, ref_mean_deviation("sharpe", 30, R, 0.0003)),
    ("sharpe offset", lambda: q.SharpeRatio(17), R_OFF, ref_mean_deviation("sharpe", 17, R_OFF)),
    ("m2", lambda: q.M2Measure(25, 0.0002, 0.015), R, ref_mean_deviation("m2", 25, R, 0.0002, 0.015)),
    ("info", lambda: q.InformationRatio(21), P, ref_mean_deviation("info", 21, P)),
    ("alpha", lambda: q.Alpha(20, 0.0001), P, ref_benchmark("alpha", 20, P, 0.0001)),
    ("treynor", lambda: q.TreynorRatio(33, 0.0001), P, ref_benchmark("treynor", 33, P, 0.0001)),
    ("sortino", lambda: q.SortinoRatio(20), R, ref_sortino(20, R)),
    ("sortino mar", lambda: q.SortinoRatio(7, 0.001), R, ref_sortino(7, R, 0.001)),
    ("upside", lambda: q.UpsidePotentialRatio(20), R, ref_upside(20, R)),
    ("upside mar", lambda: q.UpsidePotentialRatio(9, -0.002), R, ref_upside(9, R, -0.002)),
    ("omega", lambda: q.OmegaRatio(20), R, ref_omega(20, R)),
    ("omega threshold", lambda: q.OmegaRatio(5, 0.001), R, ref_omega(5, R, 0.001)),
    ("omega on the values", lambda: q.OmegaRatio(4, 0.0125), R_Q, ref_omega(4, R_Q, 0.0125)),
    ("sortino on the values", lambda: q.SortinoRatio(4, 0.0125), R_Q, ref_sortino(4, R_Q, 0.0125)),
    ("kratio", lambda: q.KRatio(), R, ref_k_ratio(30, R)),
    ("kratio 4", lambda: q.KRatio(4), R, ref_k_ratio(4, R)),
    ("profit factor", lambda: q.ProfitFactor(10), R, ref_rescan("profit", 10, R)),
    ("gain/loss", lambda: q.GainLossRatio(10), R, ref_rescan("gainloss", 10, R)),
    ("kelly", lambda: q.KellyCriterion(10), R, ref_rescan("kelly", 10, R)),
    ("win rate", lambda: q.WinRate(), R, ref_rescan("win", 20, R)),
    ("gain to pain", lambda: q.GainToPainRatio(), R, ref_running("pain", 12, R)),
    ("expectancy", lambda: q.Expectancy(), R, ref_running("expectancy", 20, R)),
]


@pytest.mark.parametrize("label, make, xs, want", REFERENCES, ids=[r[0] for r in REFERENCES])
def test_step_by_step_reference(label, make, xs, want):
    """Bit for bit, by update and by batch."""
    assert_rows(run(make(), xs), want)
    cols = list(zip(*xs)) if isinstance(xs[0], tuple) else [xs]
    assert_rows(make().batch(*[list(c) for c in cols]), want)


def window_stats(xs, n):
    for i in range(n - 1, len(xs)):
        yield i, xs[i - n + 1: i + 1]


@pytest.mark.parametrize("n", [2, 5, 40])
def test_mean_deviation_against_two_pass(n):
    """The textbook forms: sample mean and deviation of each window."""
    sharpe, m2, info = q.SharpeRatio(n, 0.0001), q.M2Measure(n, 0.0001, 0.02), q.InformationRatio(n)
    s_out, m_out, i_out = run(sharpe, R_OFF), run(m2, R_OFF), run(info, P)
    for i, w in window_stats(R_OFF, n):
        mean = math.fsum(w) / n
        sd = math.sqrt(math.fsum((v - mean) ** 2 for v in w) / (n - 1))
        if sd == 0.0:
            assert s_out[i] == m_out[i] == 0.0
            continue
        assert s_out[i] == pytest.approx((mean - 0.0001) / sd, rel=1e-7, abs=1e-9)
        assert m_out[i] == pytest.approx((mean - 0.0001) / sd * 0.02 + 0.0001, rel=1e-7, abs=1e-9)
    act = [a - b for a, b in P]
    for i, w in window_stats(act, n):
        mean = math.fsum(w) / n
        sd = math.sqrt(math.fsum((v - mean) ** 2 for v in w) / (n - 1))
        assert i_out[i] == pytest.approx(mean / sd, rel=1e-7, abs=1e-9)


@pytest.mark.parametrize("n", [2, 8, 50])
def test_benchmark_relative_against_two_pass(n):
    alpha, treynor = q.Alpha(n, 0.0002), q.TreynorRatio(n, 0.0002)
    a_out, t_out = run(alpha, P), run(treynor, P)
    for i, w in window_stats(P, n):
        ma = math.fsum(a for a, _ in w) / n
        mb = math.fsum(b for _, b in w) / n
        cov = math.fsum((a - ma) * (b - mb) for a, b in w) / n
        var = math.fsum((b - mb) ** 2 for _, b in w) / n
        beta = cov / var
        assert a_out[i] == pytest.approx(ma - ((mb - 0.0002) * beta + 0.0002), rel=1e-6, abs=1e-10)
        assert t_out[i] == pytest.approx((ma - 0.0002) / beta, rel=1e-6, abs=1e-10)


def test_running_totals_against_fresh_sums():
    """The never re-summed totals stay close to sums taken afresh."""
    n = 12
    gp, ex, up = run(q.GainToPainRatio(n), R), run(q.Expectancy(n), R), run(q.UpsidePotentialRatio(n, 0.001), R)
    for i, w in window_stats(R, n):
        losses = [-v for v in w if v < 0.0]
        pain = math.fsum(losses)
        assert gp[i] == pytest.approx(math.fsum(w) / pain if pain > 0 else 0.0, rel=1e-9, abs=1e-12)
        assert ex[i] == pytest.approx(0.0 if not losses else (math.fsum(w) / n) / (pain / len(losses)),
                                      rel=1e-9, abs=1e-12)
        down = math.fsum(min(v - 0.001, 0.0) ** 2 for v in w) / n
        upside = math.fsum(max(v - 0.001, 0.0) for v in w) / n
        assert up[i] == pytest.approx(upside / math.sqrt(down) if down > 0 else 0.0, rel=1e-9)


# ---------------------------------------------------------------- after a huge print has left


def test_calmar_forgets_a_huge_return_that_has_left():
    """The re-sum on the rhythm falls while 1e16 is in the window and loses
    -1.0 in it; once 1e16 has left, the mean is that of -1.0 and 0.5 again."""
    got = run(q.CalmarRatio(2), [1e16, -1.0, 0.5, -0.25])
    assert got[2] == q.CalmarRatio(2).batch([-1.0, 0.5])[-1] == -0.25
    assert got[3] == q.CalmarRatio(2).batch([0.5, -0.25])[-1]


def gaussian_returns(n, seed):
    rnd = random.Random(seed)
    return [round(rnd.gauss(0.0003, 0.012), 5) for _ in range(n)]


# What a bad print puts into a feed of ordinary returns: values the window
# sums take in and must let go again (rows from the print on).
PRINTS = {
    "huge": [1.72e15],
    "huge below": [-1.72e15],
    # two returns whose sum overflows: a running sum of them is inf, then NaN
    "overflowing": [1.7e308, 1.7e308],
    # a window of zeros once the print has left: its sum is exactly 0
    "huge, then flat": [1.72e15] + [0.0] * 14,
}

WINDOW_SUMS = [
    q.CalmarRatio, q.SortinoRatio, q.SharpeRatio, q.MartinRatio, q.SterlingRatio, q.BurkeRatio, q.OmegaRatio,
    q.GainToPainRatio, q.ProfitFactor, q.GainLossRatio, q.KellyCriterion, q.Expectancy, q.WinRate,
    q.UpsidePotentialRatio, q.KRatio,
]


@pytest.mark.parametrize("feed", list(PRINTS))
@pytest.mark.parametrize("cls", WINDOW_SUMS, ids=lambda c: c.__name__)
def test_a_print_that_has_left_leaves_no_trace(cls, feed):
    """From the row a bad print has left the window on, every route reads
    what a fresh object fed that window reads, whatever the phase of the
    class's re-sum rhythm the print falls on."""
    bad = PRINTS[feed]
    for n in ((3,) if cls is q.KRatio else (2,)) + (5, 12):  # the K-ratio's least period is 3
        for phase in range(n):
            at = 20 + phase
            xs = gaussian_returns(at + len(bad) + 3 * n + 8, seed=100 * n + phase)
            xs[at: at + len(bad)] = bad
            routes = {"update": run(cls(n), xs), "batch": list(cls(n).batch(xs))}
            if hasattr(cls, "batch_fast"):
                routes["batch_fast"] = list(cls(n).batch_fast(xs))
            for i in range(at + len(bad) + n - 1, len(xs)):
                want = cls(n).batch(xs[i + 1 - n: i + 1])[-1]
                for route, got in routes.items():
                    assert math.isclose(got[i], want, rel_tol=1e-9, abs_tol=1e-12), (n, phase, route, i, got[i], want)


# ---------------------------------------------------------------- the classes' own rules


@pytest.mark.parametrize("xs, positive", [
    ([-0.1, -0.2, -0.7, 0.3, 0.5, 0.25, 0.125], False),
    ([-0.03, -0.03, -0.01, 0.01, 0.01, 0.02], True),
])
def test_upside_after_the_losses_left(xs, positive):
    """The downside sum is never re-summed: once the last value below mar has
    left, it holds a rounding residue of either sign, and the ratio reads 0.0
    whatever that residue is, as for a window that never held such a value."""
    got = run(q.UpsidePotentialRatio(3), xs)
    assert_rows(got, ref_upside(3, xs))
    residue = 0.0
    for v in xs[:3]:
        residue = v * v + residue
    for v in xs[:3]:
        residue = residue - v * v
    assert (residue > 0.0) == positive
    assert got[-1] == 0.0


def test_flat_windows_ignore_the_parameters():
    """A window without sample variance gives 0.0, whatever risk_free is."""
    assert run(q.SharpeRatio(3, NAN), (0.5, 0.5, 0.5)) == [None, None, 0.0]
    assert run(q.SharpeRatio(3, INF), (0.5, 0.5, 0.5)) == [None, None, 0.0]
    assert run(q.M2Measure(3, 0.25, 0.5), (0.5, 0.5, 0.5)) == [None, None, 0.0]
    out = run(q.SharpeRatio(2, NAN), (0.01, 0.03))
    assert math.isnan(out[1])
    # a NaN mar makes every comparison false: nothing lies below it
    assert run(q.SortinoRatio(5, mar=NAN), R[:30])[4:] == [0.0] * 26
    # a NaN threshold: neither side, so 1.0
    assert run(q.OmegaRatio(3, NAN), (0.1, -0.2, 0.3)) == [None, None, 1.0]


def test_flat_windows_after_a_moved_pivot():
    """The running sums of a window of identical values can keep a rounding
    residue about a pivot that is not that value: the flat window still has no
    deviation (Sharpe 0.0, not about 1e8) and a flat benchmark no beta."""
    xs = [0.036, 0.049, 0.017, 0.017, 0.017]
    assert run(q.SharpeRatio(3), xs)[-1] == 0.0
    assert run(q.M2Measure(3, 0.001, 0.5), xs)[-1] == 0.0
    assert run(q.InformationRatio(3), [(x + 0.25, 0.25) for x in xs])[-1] == 0.0
    ps = [(0.035, 0.049), (-0.041, 0.03), (-0.009, -0.035), (-0.021, 0.027), (0.037, -0.046), (-0.046, 0.011),
          (0.022, 0.011), (-0.017, 0.011)]
    assert run(q.TreynorRatio(3), ps)[-1] == 0.0
    mean = math.fsum(a for a, _ in ps[-3:]) / 3
    assert run(q.Alpha(3, 0.002), ps)[-1] == pytest.approx(mean - 0.002, abs=1e-15)


def information_ratio_pairs():
    """Pairs whose active returns run flat or nearly flat for a while (the
    window's sums rebuild out of rhythm there), with a side that is not
    finite here and there; and the same with one difference that overflows."""
    ps = pairs(700)
    for i in range(100, 180):
        ps[i] = (ps[i][1] + 0.25, ps[i][1])
    for i in range(300, 360):
        ps[i] = (0.25 + 1e-12 * (i % 3), 0.0)
    ps[50], ps[51], ps[420] = (NAN, 0.01), (0.01, INF), (-INF, NAN)
    over = list(ps)
    over[500] = (1.5e308, -1.5e308)
    return [ps, over]


@pytest.mark.parametrize("n", [2, 3, 7, 20, 64])
def test_information_ratio_batch_takes_the_pairs_as_update_does(n):
    """The batch takes the active returns first and then the window's rows:
    pairs with a side not finite, an overflowing difference (the step pushes
    it as it is) and flat runs give what update gives, bit for bit, in one
    batch or in two."""
    for ps in information_ratio_pairs():
        want = run(q.InformationRatio(n), ps)
        a, b = [x for x, _ in ps], [y for _, y in ps]
        assert_rows(q.InformationRatio(n).batch(a, b), want)
        obj = q.InformationRatio(n)
        assert_rows(obj.batch(a[:250], b[:250]), want[:250])
        assert_rows(obj.batch(a[250:], b[250:]), want[250:])
        more = [(0.01, 0.002), (0.03, -0.01)]
        assert_rows(run(obj, more), run(q.InformationRatio(n), ps + more)[-2:])


def test_values_on_the_level_count_on_neither_side():
    for make in (lambda: q.SortinoRatio(3, 0.01), lambda: q.UpsidePotentialRatio(3, 0.01)):
        assert run(make(), (0.01, 0.02, 0.03))[-1] == 0.0
    assert run(q.OmegaRatio(3, 0.01), (0.01, 0.02, 0.0))[-1] == pytest.approx(1.0)
    # zeros hold a place in the window but are no win and no loss
    assert run(q.WinRate(4), (0.0, 0.0, 0.5, -0.0))[-1] == 0.25
    assert run(q.Expectancy(4), (0.0, -0.0, 0.6, -0.2))[-1] == pytest.approx((0.4 / 4) / 0.2)


def test_non_finite_input_changes_nothing():
    holes = list(R[:80])
    for i in (3, 17, 40):
        holes.insert(i, NAN)
    holes.insert(25, INF)
    holes.insert(60, -INF)
    for label, make, xs, _ in REFERENCES:
        if isinstance(xs[0], tuple):  # the two-series classes, below
            continue
        got = [v for v, x in zip(run(make(), holes), holes) if math.isfinite(x)]
        assert_rows(got, run(make(), R[:80]))
    for make in (lambda: q.InformationRatio(4), lambda: q.Alpha(4), lambda: q.TreynorRatio(4)):
        obj, twin = make(), make()
        run(obj, P[:10])
        run(twin, P[:10])
        assert obj.update(0.01, NAN) is None and obj.update(INF, 0.01) is None and obj.update(NAN, -INF) is None
        assert_rows(run(obj, P[10:40]), run(twin, P[10:40]))


@pytest.mark.parametrize("mar", [0.0, 0.004, NAN])
@pytest.mark.parametrize("cls, period", [(q.SortinoRatio, 2), (q.SortinoRatio, 3), (q.SortinoRatio, 7),
                                         (q.OmegaRatio, 1), (q.OmegaRatio, 2), (q.OmegaRatio, 7)],
                         ids=lambda v: v if isinstance(v, int) else v.__name__)
def test_rescanning_batch_split_anywhere_equals_update(cls, period, mar):
    """The batches keep each value's terms by ring slot: whole, or cut at
    every place of the ring's head (before, during and after the warm-up),
    over returns with holes, a flat stretch and a huge print, they give what
    repeated update gives, bit for bit."""
    xs = returns(120, seed=period)
    xs[30:30] = [0.0] * (2 * period + 1)
    xs[50:50] = [NAN, INF, 1e15, -INF]
    xs[0:0] = [NAN]
    want = [NAN if v is None else v for v in run(cls(period, mar), xs)]
    assert same(list(cls(period, mar).batch(xs)), want)
    for cut in range(0, 3 * period + 2):
        for second in (cut + 1, cut + period, cut + 41):
            obj = cls(period, mar)
            got = [*obj.batch(xs[:cut]), *obj.batch(xs[cut:second]), *obj.batch(xs[second:])]
            assert same(got, want), (cut, second)


def test_defaults():
    assert (q.KRatio().period, q.GainToPainRatio().period, q.Expectancy().period, q.WinRate().period) == (30, 12, 20, 20)
    for cls in (q.ProfitFactor, q.GainLossRatio, q.KellyCriterion, q.SharpeRatio, q.M2Measure, q.InformationRatio):
        with pytest.raises(TypeError):
            cls()
