"""Statistics of one series: moments, residual deviations, Jarque-Bera, log
return, order statistics, entropy, Hurst, autocorrelation and R-squared.
Worked examples, plain-Python references written from the rules (bit for bit),
and the rules particular to each class."""

import json
import math
import os
import struct
import subprocess
import sys
from collections import deque

import pytest

import quorix as q
from contract import assert_rows, noisy, prices, walk
from helpers import leaves_fourth_power_residue, mean_or_flat, owes_residue, residue_floor, strands_pivot

NAN, INF = math.nan, math.inf
HALF_MAX = 8.988465674311579e307


def bits(x):
    return struct.pack("<d", x)


def key(x):
    """The IEEE total order as an integer (-0.0 before +0.0)."""
    b = struct.unpack("<q", struct.pack("<d", x))[0]
    return b ^ ((b >> 63) & 0x7FFFFFFFFFFFFFFF)


def flat(w):
    """A window of identical values takes its statistic's flat value."""
    return all(v == w[0] for v in w)


def max0(x):
    return x if x > 0.0 else 0.0


def midpoint(a, b):
    if abs(a) <= HALF_MAX and abs(b) <= HALF_MAX:
        return (a + b) * 0.5
    return a * 0.5 + b * 0.5


def div(a, b):
    """a / b as the hardware divides."""
    if b == 0:
        if a == 0 or a != a:
            return NAN
        return math.copysign(INF, a) * math.copysign(1.0, b)
    return a / b


# ---------------------------------------------------------------- references


class Moments:
    """The shifted-moment window: power sums of deviations from a pivot (the
    first value), the oldest value out before the new one in, and every sum
    rebuilt about the window mean when `period` values have been pushed since
    the last rebuild, or when the sums owe the residue rule a rebuild (the
    squares and fourth powers of the terms entered and left since the last
    rebuild, `carried`, against the central sums the class reads up to the
    power `reads`), or when the value leaving strands the pivot or, for a
    class reading the fourth powers, leaves their residue (the count then
    left as it is)."""

    def __init__(self, n, reads=2):
        self.n, self.vals, self.pivot, self.s, self.since = n, deque(), None, [0.0] * 4, 0
        self.reads, self.fourth = reads, reads == 4
        self.carried, self.floor = [0.0, 0.0], 0.0

    @staticmethod
    def terms(d):
        dd = d * d
        return (d, dd, d * dd, dd * dd)

    def push(self, x):
        gone = None
        if len(self.vals) == self.n:
            gone = self.vals.popleft()
            t = self.terms(gone - self.pivot)
            self.s = [a - b for a, b in zip(self.s, t)]
            self.carried = [self.carried[0] + t[1], self.carried[1] + t[3]]
        self.vals.append(x)
        if self.pivot is None:
            self.pivot = x
            self.floor = residue_floor(x, float(self.n))
        t = self.terms(x - self.pivot)
        self.s = [a + b for a, b in zip(self.s, t)]
        self.carried = [self.carried[0] + t[1], self.carried[1] + t[3]]
        self.since += 1
        if self.since >= self.n:
            self.rebuild()
            self.since = 0
        elif gone is not None and (self.owes(self.reads) or strands_pivot(gone, self.vals) or
                                   self.fourth and leaves_fourth_power_residue(gone, self.pivot, self.vals)):
            self.rebuild()
        return len(self.vals) == self.n

    def owes(self, reads):
        return owes_residue(*self.carried, self.s[0], self.s[1], float(self.n), self.floor, reads)

    def rebuild(self):
        mean = mean_or_flat(self.vals)
        s = [0.0] * 4
        for v in self.vals:
            s = [a + b for a, b in zip(s, self.terms(v - mean))]
        self.pivot, self.s = mean, s
        # The rule's count starts at the rebuild's own terms, or at NaN (owing
        # nothing until the next rebuild) when they owe already under the
        # strictest reading of the window's form.
        self.floor = residue_floor(mean, float(self.n))
        self.carried = [s[1], s[3] if self.reads > 2 else 0.0]
        if self.owes(4 if self.reads > 2 else 2):
            self.carried = [math.nan, math.nan]

    def m(self):
        n = float(self.n)
        return [v / n for v in self.s]


def ref_moments(xs, n, kind):
    w, out = Moments(n, reads={"kurtosis": 4, "skewness": 3}.get(kind, 2)), []
    for x in xs:
        if not math.isfinite(x) or not w.push(x):
            out.append(None)
            continue
        m1, m2, m3, m4 = w.m()
        u = m1 * m1
        var = 0.0 if flat(w.vals) else max0(m2 - u)
        if kind == "variance":
            out.append(var)
        elif kind == "zscore":
            out.append(0.0 if var == 0 else (x - (m1 + w.pivot)) / math.sqrt(var))
        elif kind == "cv":
            mean = w.pivot + m1
            out.append(0.0 if mean == 0 else math.sqrt(var) / mean)
        elif kind == "skewness":
            out.append(0.0 if var == 0 else ((m3 - (3 * m1) * m2) + ((m1 + m1) * m1) * m1) / (math.sqrt(var) * var))
        else:
            out.append(0.0 if var == 0 else
                       ((u * -3.0) * u + ((6.0 * u) * m2 + (m4 + (m1 * -4.0) * m3))) / (var * var) + -3.0)
    return out


def windows(xs, n, accept=math.isfinite):
    """Each accepted value with the window it completes (None before it is full)."""
    win, out = deque(maxlen=n), []
    for x in xs:
        if not accept(x):
            out.append((x, None))
            continue
        win.append(x)
        out.append((x, list(win) if len(win) == n else None))
    return out


def over_windows(xs, n, f, accept=math.isfinite):
    return [None if w is None else f(w, x) for x, w in windows(xs, n, accept)]


def residual_squares(w):
    n = float(len(w))
    r, h = w[0], (n + -1.0) * 0.5
    c = n
    d = (c - 1.0) * c
    e = d * 0.5
    den = ((2.0 * c - 1.0) * d) / 6.0 * c - e * e
    total = 0.0
    for y in w:
        total = total + (y - r)
    a = total / n
    sxy = 0.0
    for i, y in enumerate(w):
        sxy = sxy + ((y - r) - a) * (float(i) - h)
    b = sxy / (den / n)
    ssr = 0.0
    for i, y in enumerate(w):
        res = ((y - r) - a) - (float(i) - h) * b
        ssr = ssr + res * res
    return ssr


def jarque_bera(w, _x=None):
    if flat(w):
        return 0.0
    n = float(len(w))
    total = -0.0
    for v in w:
        total = total + v
    mean = total / n
    s2 = s3 = s4 = 0.0
    for v in w:
        d = v - mean
        dd = d * d
        s2, s3, s4 = s2 + dd, s3 + dd * d, s4 + dd * dd
    m2 = s2 / n
    if m2 == 0:
        return 0.0
    s = (s3 / n) / (m2 * math.sqrt(m2))
    k = (s4 / n) / (m2 * m2) + -3.0
    return ((k * k) * 0.25 + s * s) * (n / 6.0)


def quantile(s, frac):
    if len(s) == 1:
        return s[0]
    c = len(s) - 1
    pos = c * frac
    f = math.floor(pos)
    i = int(f)
    if i >= c:
        return s[c]
    return (s[i + 1] - s[i]) * (pos - f) + s[i]


def in_order(w):
    return sorted(w, key=key)


def median(s):
    n = len(s)
    return s[n // 2] if n % 2 else midpoint(s[n // 2 - 1], s[n // 2])


def mad(w, _x):
    s = in_order(w)
    m = median(s)
    return median(sorted((abs(v - m) for v in s), key=key))


def percentile_rank(w, x):
    less = sum(1 for v in w if v < x)
    equal = sum(1 for v in w if v == x)
    return ((equal * 0.5 + less) / len(w)) * 100.0


def min_max(w, x):
    hi, lo = -INF, INF
    for v in w:
        if v > hi:
            hi = v
        if v < lo:
            lo = v
    return (x - lo) / (hi - lo) if hi - lo > 0 else 0.5


def shannon(bins):
    def f(w, _x):
        hi, lo = max(w), min(w)
        if hi <= lo:
            return 0.0
        width = (hi - lo) / bins
        counts = [0] * bins
        for v in w:
            counts[min(int((v - lo) / width), bins - 1)] += 1
        h = 0.0
        for c in counts:
            if c:
                p = c / len(w)
                h = h - math.log2(p) * p
        return h
    return f


def sample_entropy(m, r_factor):
    def f(w, _x):
        if flat(w):
            return 0.0
        n = len(w)
        total = -0.0
        for v in w:
            total = total + v
        mean = total / n
        sq = 0.0
        for v in w:
            sq = sq + (v - mean) * (v - mean)
        var = max0(sq / n)
        if var == 0:
            return 0.0
        tol = math.sqrt(var) * r_factor
        a = b = 0
        for i in range(n - m):
            for j in range(i + 1, n - m):
                if all(abs(w[i + k] - w[j + k]) <= tol for k in range(m)):
                    b += 1
                    a += abs(w[i + m] - w[j + m]) <= tol
        if b == 0:
            return 0.0
        if a == 0:
            return math.log(b)
        return -math.log(a / b)
    return f


def hurst(chunks):
    def f(w, _x):
        n = len(w)
        sx = sy = sxy = sxx = 0.0
        k = 0
        for pieces in range(1, chunks + 1):
            size = n // pieces
            total, counted = 0.0, 0
            for j in range(pieces):
                seg = w[j * size:(j + 1) * size]
                if flat(seg):
                    continue
                s = -0.0
                for v in seg:
                    s = s + v
                mean = s / size
                run, top, bottom, sq = 0.0, -INF, INF, 0.0
                for v in seg:
                    d = v - mean
                    run = run + d
                    top, bottom = max(top, run), min(bottom, run)
                    sq = sq + d * d
                r, var = top - bottom, sq / size
                if var == 0 or r == 0:
                    continue
                total = total + r / math.sqrt(var)
                counted += 1
            if counted:
                x, y = math.log(size), math.log(total / counted)
                sx, sy, sxy, sxx, k = sx + x, sy + y, sxy + y * x, sxx + x * x, k + 1
        if k < 2:
            return 0.5
        slope = (sxy * k - sy * sx) / (sxx * k - sx * sx)
        return 0.0 if slope < 0 else 1.0 if slope > 1 else slope
    return f


def autocorrelation(lag):
    def f(w, _x):
        if flat(w):
            return 0.0
        n = len(w)
        total = -0.0
        for v in w:
            total = total + v
        mean = total / n
        den = num = 0.0
        for v in w:
            den = den + (v - mean) * (v - mean)
        for t in range(n - lag):
            num = num + (w[t + lag] - mean) * (w[t] - mean)
        return num / den if den != 0 else 0.0
    return f


def ref_r_squared(xs, n):
    """The regression window: sums of deviations from a pivot, the position
    weighted sum shifted down when the oldest leaves, rebuilt about the mean
    every `period` accepted values and when the value leaving strands it."""
    vals, pivot, sy, sxy, syy, since, out = deque(), None, 0.0, 0.0, 0.0, 0, []
    nd = float(n)
    q2 = (nd + -1.0) * nd
    sum_x = q2 * 0.5
    den = (((nd + nd) + -1.0) * q2 / 6.0) * nd - sum_x * sum_x
    for y in xs:
        if not math.isfinite(y):
            out.append(None)
            continue
        gone = None
        if len(vals) == n:
            gone = vals.popleft()
            d0 = gone - pivot
            sxy = (sxy - sy) + d0
            sy = sy - d0
            syy = syy - d0 * d0
        i = float(len(vals))
        vals.append(y)
        if pivot is None:
            pivot = y
        d = y - pivot
        sy, sxy, syy = sy + d, i * d + sxy, d * d + syy
        since += 1
        if since >= n or (gone is not None and strands_pivot(gone, vals)):
            pivot = mean_or_flat(vals)
            sy = sxy = syy = 0.0
            for k, v in enumerate(vals):
                d = v - pivot
                sy, sxy, syy = sy + d, sxy + float(k) * d, syy + d * d
            since = 0 if since >= n else since
        if len(vals) < n:
            out.append(None)
            continue
        if flat(vals):
            out.append(1.0)
            continue
        m = sy / nd
        sst = max0(syy - (m * nd) * m)
        if not sst > 0:
            out.append(1.0)
            continue
        slope = (sxy * nd - sy * sum_x) / den
        r2 = ((den / nd) * (slope * slope)) / sst
        out.append(0.0 if r2 < 0 else 1.0 if r2 > 1 else r2)
    return out


def log_return(n):
    def run(xs):
        return over_windows(xs, n + 1, lambda w, x: math.log(x / w[0]), lambda x: math.isfinite(x) and x > 0)
    return run


REFERENCES = [
    (lambda: q.Variance(7), lambda xs: ref_moments(xs, 7, "variance")),
    (lambda: q.Variance(1), lambda xs: ref_moments(xs, 1, "variance")),
    (lambda: q.ZScore(5), lambda xs: ref_moments(xs, 5, "zscore")),
    (lambda: q.CoefficientOfVariation(6), lambda xs: ref_moments(xs, 6, "cv")),
    (lambda: q.Skewness(9), lambda xs: ref_moments(xs, 9, "skewness")),
    (lambda: q.Kurtosis(8), lambda xs: ref_moments(xs, 8, "kurtosis")),
    (lambda: q.StandardError(6),
     lambda xs: over_windows(xs, 6, lambda w, x: math.sqrt(residual_squares(w) / (6.0 + -2.0)))),
    (lambda: q.DetrendedStdDev(5), lambda xs: over_windows(xs, 5, lambda w, x: math.sqrt(residual_squares(w) / 5.0))),
    (lambda: q.JARQUEBERA(7), lambda xs: over_windows(xs, 7, jarque_bera)),
    (lambda: q.LogReturn(3), log_return(3)),
    (lambda: q.RSquared(6), lambda xs: ref_r_squared(xs, 6)),
    (lambda: q.RollingQuantile(6, 0.3), lambda xs: over_windows(xs, 6, lambda w, x: quantile(in_order(w), 0.3))),
    (lambda: q.RollingIqr(7),
     lambda xs: over_windows(xs, 7, lambda w, x: quantile(in_order(w), 0.75) - quantile(in_order(w), 0.25))),
    (lambda: q.RollingPercentileRank(5), lambda xs: over_windows(xs, 5, percentile_rank)),
    (lambda: q.MedianAbsoluteDeviation(6), lambda xs: over_windows(xs, 6, mad)),
    (lambda: q.MedianAbsoluteDeviation(7), lambda xs: over_windows(xs, 7, mad)),
    (lambda: q.ROLLINGMINMAX(5), lambda xs: over_windows(xs, 5, min_max)),
    (lambda: q.SHANNONENT(9, 4), lambda xs: over_windows(xs, 9, shannon(4))),
    (lambda: q.SAMPLEENT(10, 2, 0.3), lambda xs: over_windows(xs, 10, sample_entropy(2, 0.3))),
    (lambda: q.HurstExponent(24, 4), lambda xs: over_windows(xs, 24, hurst(4))),
    (lambda: q.Autocorrelation(8, 3), lambda xs: over_windows(xs, 8, autocorrelation(3))),
]


def series():
    """A walk with holes, values far from zero with a small spread, values
    spread over magnitudes, and rounded values with ties and both zeros."""
    offset = [1e9 + v * 1e-3 for v in walk(300, seed=2, start=0.0)]
    ties = [round(v, 0) for v in walk(300, seed=4, start=0.0, step=1.5)]
    ties[10:14] = [-0.0, 0.0, -0.0, 0.0]
    steps = []
    for i, v in enumerate(walk(40, seed=8, start=0.0)):
        steps += [round(v, 1) + 0.1] * (3 + i % 9)
    return {
        "walk": walk(500, seed=1, nans=(3, 40, 41, 200)) + [INF, -INF] + prices(100),
        "steps": steps,
        "offset": offset,
        "noisy": noisy(300),
        "ties": ties,
    }


@pytest.mark.parametrize("make, ref", REFERENCES)
def test_against_reference(make, ref):
    for xs in series().values():
        want = ref(xs)
        obj = make()
        assert_rows([obj.update(x) for x in xs], want)
        assert_rows(make().batch(xs), want)


# ---------------------------------------------------------------- worked examples

EXAMPLES = [
    (q.Variance(3), [1, 2, 3], [None, None, 0.6666666666666666]),
    (q.ZScore(3), [1, 2, 3], [None, None, 1.224744871391589]),
    (q.CoefficientOfVariation(3), [1, 2, 3, 4, 5],
     [None, None, 0.408248290463863, 0.2721655269759087, 0.20412414523193156]),
    (q.CoefficientOfVariation(3), [-1, -2, -3], [None, None, -0.408248290463863]),
    (q.CoefficientOfVariation(3), [-1, 0, 1], [None, None, 0.0]),
    (q.CoefficientOfVariation(2), [-1, 1], [None, 0.0]),
    (q.CoefficientOfVariation(3), [-4, -4, -4], [None, None, -0.0]),
    (q.CoefficientOfVariation(1), [-2.5, 3.0], [-0.0, 0.0]),
    (q.Variance(1), [7.5, -3.0], [0.0, 0.0]),
    (q.ZScore(1), [7.5, -3.0], [0.0, 0.0]),
    (q.ZScore(4), [2, 2, 2, 2, 2], [None, None, None, 0.0, 0.0]),
    (q.StandardError(3), [1, 2, 4], [None, None, 0.408248290463863]),
    (q.StandardError(3), [1, 3, 2], [None, None, math.sqrt(1.5)]),
    (q.StandardError(3), [1, 2, 3, 4], [None, None, 0.0, 0.0]),
    (q.StandardError(4), [1, 2, 4, 8], [None, None, None, 1.0723805294763609]),
    (q.DetrendedStdDev(3), [1, 2, 4], [None, None, 0.23570226039551584]),
    (q.DetrendedStdDev(2), [3, -8, 1e9], [None, 0.0, 0.0]),
    (q.Skewness(3), [1, 2, 3], [None, None, 0.0]),
    (q.Skewness(3), [1, 2, 10, 3], [None, None, 0.6745554845457659, 0.6654688661238352]),
    (q.Kurtosis(4), [1, 2, 3, 4], [None, None, None, -1.36]),
    (q.Kurtosis(4), [1, 1, 1, 5], [None, None, None, -0.6666666666666665]),
    (q.JARQUEBERA(4), [1, 2, 3, 4], [None, None, None, 0.3082666666666667]),
    (q.JARQUEBERA(4), [1, 1, 1, 5], [None, None, None, 0.9629629629629629]),
    (q.JARQUEBERA(4), [3, 3, 3, 3], [None, None, None, 0.0]),
    (q.LogReturn(), [100, 110], [None, 0.09531017980432493]),
    (q.LogReturn(2), [100, 110, 121], [None, None, 0.1906203596086497]),
    (q.LogReturn(), [110, 100], [None, -0.0953101798043249]),
    (q.LogReturn(), [100, 0.0, 110], [None, None, 0.09531017980432493]),
    (q.LogReturn(), [100, 110, 0.0, 121], [None, math.log(1.1), None, 0.09531017980432493]),
    (q.LogReturn(), [100, -0.0, -5.0, -5e-324, NAN, INF, 110], [None] * 6 + [0.09531017980432493]),
    (q.LogReturn(), [1.0, 5e-324], [None, -744.4400719213812]),
    (q.LogReturn(), [5e-324, 1.0], [None, 744.4400719213812]),
    (q.RollingQuantile(5, 0.5), [5, 1, 4, 2, 3], [None] * 4 + [3.0]),
    (q.RollingQuantile(5, 0.3), [5, 1, 4, 2, 3], [None] * 4 + [2.2]),
    (q.RollingQuantile(5, 1.0), [5, 1, 4, 2, 3], [None] * 4 + [5.0]),
    (q.RollingQuantile(5, 0.0), [5, 1, 4, 2, 3], [None] * 4 + [1.0]),
    (q.RollingQuantile(4, 0.5), [1, 2, 3, 4], [None] * 3 + [2.5]),
    (q.RollingQuantile(4, 0.25), [1, 2, 3, 4], [None] * 3 + [1.75]),
    (q.RollingQuantile(1), [4.5, -2.0], [4.5, -2.0]),
    (q.RollingQuantile(2, 0.0), [0.0, -0.0], [None, 0.0]),  # (0.0 - -0.0) * 0 + -0.0
    (q.RollingQuantile(2, 1.0), [-0.0, 0.0], [None, 0.0]),
    (q.RollingIqr(5), [1, 2, 3, 4, 5], [None] * 4 + [2.0]),
    (q.RollingIqr(4), [1, 2, 3, 4], [None] * 3 + [1.5]),
    (q.RollingIqr(1), [3.0, 9.0], [0.0, 0.0]),
    (q.RollingPercentileRank(4), [1, 2, 3, 3], [None] * 3 + [75.0]),
    (q.RollingPercentileRank(4), [1, 2, 3, 4], [None] * 3 + [87.5]),
    (q.RollingPercentileRank(4), [1, 2, 2, 2], [None] * 3 + [62.5]),
    (q.RollingPercentileRank(4), [2, 3, 4, 1], [None] * 3 + [12.5]),
    (q.RollingPercentileRank(2), [0.0, -0.0], [None, 50.0]),
    (q.RollingPercentileRank(1), [1.0, 2.0], [50.0, 50.0]),
    (q.MedianAbsoluteDeviation(5), [1, 2, 3, 4, 100], [None] * 4 + [1.0]),
    (q.MedianAbsoluteDeviation(4), [1, 2, 3, 4], [None] * 3 + [1.0]),
    (q.MedianAbsoluteDeviation(2), [1.5e308, 1.7e308], [None, 1.7e308 - (1.5e308 * 0.5 + 1.7e308 * 0.5)]),
    (q.ROLLINGMINMAX(3), [1, 2, 3, 1], [None, None, 1.0, 0.0]),
    (q.ROLLINGMINMAX(3), [4, 4, 4, 4], [None, None, 0.5, 0.5]),
    # The oldest of two equal zeros is the minimum: its sign shows in x - lo.
    (q.ROLLINGMINMAX(3), [0.0, 5.0, -0.0], [None, None, -0.0]),
    (q.ROLLINGMINMAX(3), [-0.0, 5.0, 0.0], [None, None, 0.0]),
    (q.SHANNONENT(4, 2), [1, 2, 3, 4], [None] * 3 + [1.0]),
    (q.SHANNONENT(4, 2), [0, 1, 2, 3], [None] * 3 + [1.0]),
    (q.SHANNONENT(4, 2), [0, 0, 0, 3], [None] * 3 + [0.8112781244591328]),
    (q.SHANNONENT(4, 4), [1, 2, 3, 4], [None] * 3 + [2.0]),
    (q.SHANNONENT(5, 2), [1, 2, 3, 4, 5], [None] * 4 + [0.9709505944546686]),
    (q.SHANNONENT(3, 8), [2, 2, 2], [None, None, 0.0]),
    (q.SAMPLEENT(6, 1, 0.2), [1, 2, 1, 2, 1, 3], [None] * 5 + [math.log(2)]),
    (q.SAMPLEENT(8, 1, 0.2), [1, 3, 2, 5, 4, 1, 2, 6], [None] * 7 + [math.log(2)]),
    (q.SAMPLEENT(5, 1, 0.5), [1, 2, 1, 2, 1], [None] * 4 + [-0.0]),
    (q.SAMPLEENT(20), [1, 2] * 10, [None] * 19 + [-0.0]),
    (q.SAMPLEENT(6, 1, 0.2), [1, 2, 3, 4, 5, 6], [None] * 5 + [0.0]),
    (q.SAMPLEENT(4, 2), [7, 7, 7, 7], [None] * 3 + [0.0]),
    (q.HurstExponent(8, 2), list(range(1, 9)), [None] * 7 + [0.9648053360543013]),
    (q.HurstExponent(8, 4), list(range(1, 9)), [None] * 7 + [0.896203854146311]),
    (q.HurstExponent(8, 2), [5.0] * 8, [None] * 7 + [0.5]),
    # Pieces of 4 are flat, the whole window is not: one point, 0.5.
    (q.HurstExponent(8, 2), [1, 1, 1, 1, 2, 2, 2, 2], [None] * 7 + [0.5]),
    (q.Autocorrelation(4, 1), [1, 2, 3, 4], [None] * 3 + [0.25]),
    (q.Autocorrelation(4, 1), [1, -1, 1, -1], [None] * 3 + [-0.75]),
    (q.Autocorrelation(4, 1), [1, 2, 1, 2], [None] * 3 + [-0.75]),
    (q.Autocorrelation(4, 2), [1, 2, 1, 2], [None] * 3 + [0.5]),
    (q.Autocorrelation(3, 1), [1, 3, 2], [None, None, -0.5]),
    (q.Autocorrelation(3, 1), [6, 6, 6], [None, None, 0.0]),
    (q.RSquared(3), [1, 2, 3], [None, None, 1.0]),
    (q.RSquared(3), [1, 3, 2], [None, None, 0.25]),
    (q.RSquared(3), [4, 4, 4], [None, None, 1.0]),
]


@pytest.mark.parametrize("obj, xs, want", EXAMPLES, ids=lambda v: repr(v) if isinstance(v, object) else None)
def test_worked_examples(obj, xs, want):
    assert_rows([obj.update(float(x)) for x in xs], want)
    obj.reset()
    assert_rows(obj.batch([float(x) for x in xs]), want)


# LogReturn's batch takes a run of prices a block at a time, dividing by the
# ring's prices and then by the run's own: a lag longer than a block, bad
# prints between runs and prints whose quotients leave the normal doubles
# (each one's row then goes back to the step's rule) must all read as update.
@pytest.mark.parametrize("period", [1, 2, 5, 300])
def test_log_return_batch_equals_update(period):
    xs = prices(1400, seed=period)
    for i, v in zip(range(90, 1400, 97), [1e-310, 0.0, 1e300, math.nan, 5e-324, -3.0, 1.7976931348623157e308, INF]):
        xs[i] = v
    obj = q.LogReturn(period)
    want = [obj.update(x) for x in xs]
    assert_rows(q.LogReturn(period).batch(xs), want)
    obj = q.LogReturn(period)
    got, i = obj.batch([]), 0
    for k in [1, 3, 255, 256, 257, 40, 600] * 3:
        got += obj.batch(xs[i:i + k])
        i += k
    assert i >= len(xs)
    assert_rows(got, want)


def test_hurst_exponent_worked_rescaled_ranges():
    """R/S at the whole window of 1..8 is about 3.4915, at pieces of 4 about
    1.7889: the slope between the two points is the exponent."""
    slope = (math.log(3.4915) - math.log(1.7889)) / (math.log(8) - math.log(4))
    assert abs(q.HurstExponent(8, 2).batch(list(range(1, 9)))[-1] - slope) < 1e-4


# ---------------------------------------------------------------- rules


def test_value_getters_follow_the_last_result():
    for obj, xs in ((q.SHANNONENT(4, 2), [1.0, 2.0, 3.0, 4.0]), (q.SAMPLEENT(6, 1, 0.2), [1, 2, 1, 2, 1, 3.0])):
        assert obj.value is None and not obj.is_ready()
        obj.batch(xs[:-1])
        out = obj.update(xs[-1])
        assert obj.value == out and obj.is_ready()
        obj.update(NAN)
        assert obj.value == out
        obj.reset()
        assert obj.value is None and not obj.is_ready()


def test_nan_does_not_move_the_rebuild_schedule():
    """A skipped value neither counts towards the warm-up nor towards the
    rebuild every `period` accepted values: the outputs are those of the
    series without it, bit for bit."""
    xs = [1e9 + v * 1e-3 for v in walk(200, seed=9, start=0.0)]
    holes = xs[:5] + [NAN] + xs[5:50] + [INF, NAN] + xs[50:]
    for make in (lambda: q.Variance(7), lambda: q.Kurtosis(6), lambda: q.RSquared(5), lambda: q.Skewness(4)):
        got = [v for v in make().batch(holes)]
        want = list(make().batch(xs))
        got = [v for i, v in enumerate(got) if i not in (5, 51, 52)]
        assert [bits(v) for v in got] == [bits(v) for v in want]


def test_variance_rounding_below_zero_gives_zero():
    """m2 - m1^2 a little below zero is variance 0 and z-score 0, never NaN."""
    xs = [0.1, 0.1 + 1e-17, 0.1] * 30
    for obj in (q.Variance(3), q.ZScore(3), q.Skewness(3), q.Kurtosis(4)):
        assert all(v == 0.0 or math.isfinite(v) for v in obj.batch(xs)[4:])
    assert all(v >= 0.0 for v in q.Variance(3).batch(xs)[2:])


# ---------------------------------------------------------------- the skewness kernel


@pytest.mark.parametrize("period", [3, 4, 15, 16, 20, 33, 250])
def test_skewness_batch_fast_agrees_with_batch(period):
    xs = prices(20000, seed=period)
    exact, fast = q.Skewness(period).batch(xs), q.Skewness(period).batch_fast(xs)
    assert all(math.isnan(v) for v in fast[:period - 1])
    # Skewness is scale-free; windows of three nearly equal prices amplify the
    # rounding of the sums most.
    assert max(abs(a - b) for a, b in zip(fast[period - 1:], exact[period - 1:])) < 1e-7


@pytest.mark.parametrize("period", [3, 7, 17, 20, 33, 64])
def test_skewness_batch_fast_runs_about_the_window_length(period):
    # Runs one shorter than the window, as long, one longer and twice as long,
    # each starting a row later than the one before: their ends fall at every
    # position of the kernel's blocks, with odd and even remainders. Every
    # row whose window is flat reads 0.0, as the exact path gives it.
    xs, step = [], 0
    for shift in range(period + 3):
        xs += prices(2 * period + shift, seed=shift)
        for length in (period - 1, period, period + 1, 2 * period):
            step += 1
            xs += [100.0 + 0.37 * step] * length
    fast, exact = q.Skewness(period).batch_fast(xs), q.Skewness(period).batch(xs)
    flat = [i for i in range(period - 1, len(xs)) if len(set(xs[i + 1 - period:i + 1])) == 1]
    assert len(flat) > 3 * period and all(fast[i] == 0.0 and exact[i] == 0.0 for i in flat)
    assert max(abs(a - b) for a, b in zip(fast[period - 1:], exact[period - 1:])) < 1e-7


def test_skewness_batch_fast_edges():
    # Exactly one window: n - 1 NaNs and one value.
    xs = prices(20, seed=3)
    fast, exact = q.Skewness(20).batch_fast(xs), q.Skewness(20).batch(xs)
    assert all(math.isnan(v) for v in fast[:19]) and abs(fast[19] - exact[19]) < 1e-12
    # A constant input: NaN warm-up rows, then 0.
    for v in (3.25, 0.1, -7e-5, 1e99):
        flat = q.Skewness(5).batch_fast([v] * 100)
        assert all(math.isnan(v) for v in flat[:4]) and all(v == 0.0 for v in flat[4:])
    # Runs of equal values inside a moving series give 0 as the exact path does,
    # whatever centre the sums are carried about.
    steps = [1.2, 1.7] + [1.0] * 9 + [1.3, 0.1, 0.1, 0.1, 0.1, 0.1, 0.7, 0.7, 0.7] * 30
    for period in (3, 4, 17):
        fast, exact = q.Skewness(period).batch_fast(steps), q.Skewness(period).batch(steps)
        assert [v == 0.0 for v in fast] == [v == 0.0 for v in exact]
    # After the kernel the object holds the last `period` inputs and continues the stream.
    ys = prices(5000, seed=4)
    fast_obj, stream = q.Skewness(16), q.Skewness(16)
    fast_obj.batch_fast(ys)
    stream.batch(ys)
    nxt = prices(50, seed=5)
    assert max(abs(a - b) for a, b in zip(fast_obj.batch(nxt), stream.batch(nxt))) < 1e-9
    assert fast_obj.is_ready()


# Inputs where the kernel's sums, just summed afresh, owe it a restart at
# once: a window whose variance squared lies below the doubles' range.
FOUR_PRICES = "[8.150745716821862e-80, 7.60972245701691e-80, 7.467403977753422e-80, 7.372113922040726e-80]"
FALLING_WALK = "logwalk(20000, 0.08, 9, drift=-0.012)"
KERNEL_HANGS = [(FOUR_PRICES, 3), (FOUR_PRICES, 4)] + [(FALLING_WALK, n) for n in (3, 4, 7, 20)]
KERNEL_RUN = """
import json, sys
import quorix as q
from contract import logwalk
xs, n = eval(sys.argv[1]), int(sys.argv[2])
print(json.dumps([list(q.Skewness(n).batch_fast(xs)), list(q.Skewness(n).batch(xs))]))
"""


@pytest.mark.parametrize("xs, period", KERNEL_HANGS,
                         ids=[f"{'four_prices' if xs == FOUR_PRICES else 'falling_walk'}-{n}" for xs, n in KERNEL_HANGS])
def test_skewness_kernel_ends_where_fresh_sums_owe_a_restart(xs, period):
    """The kernel summed such a window afresh again and again, without end.
    It ends (run apart, so that a hang fails the test) and reads what batch
    reads to the kernel's tolerance."""
    done = subprocess.run([sys.executable, "-c", KERNEL_RUN, xs, str(period)], capture_output=True,
                          text=True, timeout=60, cwd=os.path.dirname(os.path.abspath(__file__)))
    assert done.returncode == 0, done.stderr
    fast, exact = json.loads(done.stdout)
    assert all(math.isnan(v) for v in fast[:period - 1])
    assert max(abs(a - b) for a, b in zip(fast[period - 1:], exact[period - 1:])) < 1e-7


def test_skewness_batch_fast_scales_with_the_data():
    """Values far from zero with a small spread: the kernel moves its centre to
    the window mean every block, so its results stay close to the exact ones."""
    xs = [1e6 + v for v in walk(20000, seed=6, start=0.0)]
    exact, fast = q.Skewness(40).batch(xs), q.Skewness(40).batch_fast(xs)
    assert max(abs(a - b) for a, b in zip(fast[39:], exact[39:])) < 1e-6


# A flat window after movement: the sums carried about another pivot, or a mean
# that rounds away from the value (3 * 0.1 / 3 is not 0.1), would leave a
# rounding residue for a spread; these windows take the value the flat case
# states, as a window flat from the start does.
FLAT_AFTER_MOVEMENT = [
    (lambda: q.Variance(3), 0.0),
    (lambda: q.ZScore(3), 0.0),
    (lambda: q.CoefficientOfVariation(3), 0.0),
    (lambda: q.Skewness(3), 0.0),
    (lambda: q.Kurtosis(4), 0.0),
    (lambda: q.JARQUEBERA(5), 0.0),
    (lambda: q.RSquared(3), 1.0),
    (lambda: q.SAMPLEENT(6, 1), 0.0),
    (lambda: q.HurstExponent(8, 2), 0.5),
    (lambda: q.Autocorrelation(3, 1), 0.0),
]


@pytest.mark.parametrize("make, want", FLAT_AFTER_MOVEMENT)
def test_flat_window_after_movement(make, want):
    for v in (0.1, 0.7, 1.0, 1 / 3, 3e-5):
        xs = [1.2, 5.7, 0.3, 9.9, 2.2, 3.3, 7.1, 1.7] + [v] * 12
        obj = make()
        out = obj.batch(xs)
        n = obj.warmup_period()
        assert all(r == want for r in out[8 + n - 1:]), (v, list(out))
    if make().name() == "Skewness":
        assert all(r == 0.0 for r in make().batch_fast(xs)[8 + 2:])


@pytest.mark.parametrize("kind, cls, n", [("variance", q.Variance, 300), ("zscore", q.ZScore, 257),
                                          ("cv", q.CoefficientOfVariation, 1)])
def test_long_and_single_windows_against_reference(kind, cls, n):
    """Windows past the length whose re-centrings the batch takes ahead, and
    the window of one value, over holes and flat stretches."""
    xs = walk(3000, seed=12, nans=(5, 900, 901)) + [2.5] * 400 + walk(600, seed=13)
    want = ref_moments(xs, n, kind)
    obj = cls(n)
    assert_rows([obj.update(x) for x in xs], want)
    assert_rows(cls(n).batch(xs), want)


@pytest.mark.parametrize("make", [lambda: q.Variance(5), lambda: q.ZScore(5), lambda: q.Skewness(5),
                                  lambda: q.Kurtosis(6), lambda: q.RSquared(5), lambda: q.JARQUEBERA(5)])
def test_huge_value_leaves_the_window(make):
    """A finite value whose powers overflow spoils the running sums only until
    the rebuild after it has left the window: the outputs are finite again."""
    xs = walk(50, seed=3) + [1e200, -3e180] + walk(50, seed=4)
    assert all(math.isfinite(v) for v in make().batch(xs)[52 + 12:])
    obj = make()
    assert all(math.isfinite(v) for v in [obj.update(x) for x in xs][52 + 12:])
