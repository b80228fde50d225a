"""Statistics of two series: worked examples, references written from the
rules (two-pass sums, sorted ranks, pair counts, least squares), and the rules
particular to each class."""

import math
import random
from array import array

import numpy as np
import pytest

import quorix as q
from contract import assert_rows, pair_prices, prices

NAN, INF = math.nan, math.inf


def feed(obj, pairs):
    return [obj.update(a, b) for a, b in pairs]


def last(obj, pairs):
    return feed(obj, pairs)[-1]


def windows(pairs, n):
    return [pairs[i - n + 1: i + 1] for i in range(n - 1, len(pairs))]


def noise_pairs(n, seed=4, scale=1.0, offset=0.0):
    rnd = random.Random(seed)
    out = []
    for _ in range(n):
        x = rnd.gauss(0.0, 1.0)
        out.append((offset + scale * x, offset + scale * (0.6 * x + rnd.gauss(0.0, 1.0))))
    return out


# ---------------------------------------------------------------- worked examples


EXAMPLES = [
    (q.PearsonCorrelation(2), [(1, 5), (2, 3)], [None, -1.0]),
    (q.PearsonCorrelation(3), [(1, 3), (2, 5), (3, 7)], [None, None, 1.0]),
    (q.PearsonCorrelation(3), [(1, 4), (2, 4), (3, 4)], [None, None, 0.0]),
    (q.SpearmanCorrelation(4), [(1, 10), (2, 20), (2, 30), (3, 40)], [None, None, None, 0.9486832980505138]),
    (q.SpearmanCorrelation(5), [(x, x**3) for x in (-2.0, -1.0, 0.5, 3.0, 7.0)], [None] * 4 + [1.0]),
    (q.KendallTau(2), [(1, 1), (2, 2)], [None, 1.0]),
    (q.KendallTau(2), [(1, 1), (1, 2)], [None, 0.0]),
    (q.KendallTau(3), [(1, 1), (2, 2), (2, 3)], [None, None, 2 / math.sqrt(6)]),
    (q.RollingCovariance(2), [(1, 1), (2, 3), (4, 4)], [None, None, -0.25]),
    (q.RollingCorrelation(2), [(1, 1), (2, 3), (4, 4)], [None, None, -1.0]),
    (q.RollingCorrelation(2), [(1, 1), (1, 3), (1, 4)], [None, None, 0.0]),
    (q.LeadLagCrossCorrelation(3, 1), list(zip([0, 1, 0, 0, 1], [0, 0, 1, 0, 0])), [None] * 4 + [(1, 1.0)]),
    (q.LeadLagCrossCorrelation(2, 1), [(1, 2), (2, 2), (3, 2), (4, 2)], [None] * 3 + [(0, 0.0)]),
    (q.Beta(2), [(1, 1), (3, 2)], [None, 2.0]),
    (q.Beta(3), [(1, 5), (2, 5), (4, 5)], [None, None, 0.0]),
    (q.BetaNeutralSpread(3), [(1, 5), (2, 5), (6, 5)], [None, None, 3.0]),
    (q.KalmanHedgeRatio(), [(5.0, 2.0), (6.0, 2.0)],
     [(0.0, 0.0, 5.0), (0.8000533368891258, 0.4000266684445629, 6.0)]),
    (q.SpreadHurst(8), [(a, 0) for a in range(1, 9)], [None] * 7 + [1.0]),
    (q.SpreadHurst(12), [(a, 0) for a in (0, 2, 1, 3, 2, 4, 3, 5, 4, 6, 5, 7)], [None] * 11 + [0.18462714848496364]),
    (q.SpreadHurst(8), [(3.5, 1.5)] * 8, [None] * 7 + [0.5]),
    (q.VarianceRatio(4, 2), [(a, 0) for a in (1, 2, 4, 7)], [None] * 3 + [0.75]),
    (q.VarianceRatio(6, 2), [(a, 0) for a in (0, 1, 0, 1, 0, 1)], [None] * 5 + [1 / 12]),
    (q.VarianceRatio(5, 2), [(3 * a + 1, a) for a in range(5)], [None] * 4 + [1.0]),
    (q.PairSpreadZScore(2, 2), [(3.0, 2.0)] * 3, [None, None, 0.0]),
    (q.SpreadBollingerBands(2, 2.0), [(1, 0), (3, 0)], [None, (2.0, 4.0, 0.0, 0.75)]),
    (q.SpreadBollingerBands(3, 2.0), [(5, 1)] * 3, [None, None, (4.0, 4.0, 4.0, 0.5)]),
    (q.SpreadAr1Coefficient(3), [(1, 0), (2, 0), (3, 0)], [None, None, 1.0]),
    (q.SpreadAr1Coefficient(3), [(2, 0)] * 3, [None, None, 0.0]),
    (q.OuHalfLife(3), [(0, 0), (2, 0), (1, 0)], [None, None, 0.46209812037329684]),
    (q.OuHalfLife(3), [(1, 0), (2, 0), (3, 0)], [None, None, 0.0]),
    (q.DistanceSsd(2), [(1, 2), (2, 2)], [None, 1.0]),
    (q.DistanceSsd(2), [(0, 1), (2, 2)], [None, 0.0]),
    (q.DistanceSsd(3), [(1, 2), (2, 4), (3, 6)], [None, None, 0.0]),
    (q.DistanceSsd(3), [(1, 1), (2, 1), (3, 1)], [None, None, 5.0]),
    (q.RelativeStrengthAB(2, 1), [(2, 1), (3, 1)], [None, (3.0, 2.5, 100.0)]),
    (q.RelativeStrengthAB(1, 1), [(-2, 1), (2, 1)], [None, (2.0, 2.0, 100.0)]),
]


@pytest.mark.parametrize("obj, pairs, want", EXAMPLES, ids=[f"{repr(e[0])}-{i}" for i, e in enumerate(EXAMPLES)])
def test_worked_examples(obj, pairs, want):
    got = feed(obj, pairs)
    assert len(got) == len(want)
    for g, w in zip(got, want):
        if w is None:
            assert g is None
        elif isinstance(w, tuple):
            assert type(g) is tuple and len(g) == len(w)
            for a, b in zip(g, w):
                assert a == pytest.approx(b, rel=1e-12, abs=1e-15)
        else:
            assert g == pytest.approx(w, rel=1e-12, abs=1e-15)


def test_lead_lag_types_and_direction():
    # b is a delayed by one step: a leads b, lag +1 (an int from update, a float in batch).
    rnd = random.Random(3)
    a = [rnd.gauss(0, 1) for _ in range(80)]
    pairs = list(zip(a[1:], a[:-1]))
    obj = q.LeadLagCrossCorrelation(20, 3)
    lag, r = feed(obj, pairs)[-1]
    assert type(lag) is int and (lag, r) == (1, 1.0)
    rows = [tuple(r) for r in q.LeadLagCrossCorrelation(20, 3).batch([p[0] for p in pairs], [p[1] for p in pairs])]
    assert rows[-1] == (1.0, 1.0) and all(math.isnan(v) for v in rows[24])
    # The roles swapped: b leads a.
    lag, _ = last(q.LeadLagCrossCorrelation(20, 3), [(b_, a_) for a_, b_ in pairs])
    assert lag == -1


def test_kalman_covariance_after_two_updates():
    k = q.KalmanHedgeRatio()
    assert not k.is_ready()
    feed(k, [(5.0, 2.0), (6.0, 2.0)])
    assert k.is_ready() and k.warmup_period() == 1


# ---------------------------------------------------------------- references


def pearson_ref(w):
    n = len(w)
    mx = math.fsum(x for x, _ in w) / n
    my = math.fsum(y for _, y in w) / n
    vx = math.fsum((x - mx) ** 2 for x, _ in w) / n
    vy = math.fsum((y - my) ** 2 for _, y in w) / n
    if vx * vy == 0:
        return 0.0
    return max(-1.0, min(1.0, math.fsum((x - mx) * (y - my) for x, y in w) / n / math.sqrt(vx * vy)))


def ranks(vs):
    order = sorted(range(len(vs)), key=lambda i: vs[i])
    out = [0.0] * len(vs)
    c = 0
    while c < len(vs):
        d = c + 1
        while d < len(vs) and vs[order[d]] == vs[order[c]]:
            d += 1
        for k in range(c, d):
            out[order[k]] = (c + 1 + d) / 2
        c = d
    return out


def spearman_ref(w):
    return pearson_ref(list(zip(ranks([x for x, _ in w]), ranks([y for _, y in w]))))


def kendall_ref(w):
    c = d = tx = ty = 0
    for i in range(len(w)):
        for j in range(i + 1, len(w)):
            (a, b), (e, f) = w[i], w[j]
            if a == e:
                tx += 1
                ty += b == f
            elif b == f:
                ty += 1
            elif (a < e) == (b < f):
                c += 1
            else:
                d += 1
    n0 = len(w) * (len(w) - 1) // 2
    v = (n0 - tx) * (n0 - ty)
    return 0.0 if v == 0 else max(-1.0, min(1.0, (c - d) / math.sqrt(v)))


def beta_ref(w):
    n = len(w)
    mx = math.fsum(x for x, _ in w) / n
    my = math.fsum(y for _, y in w) / n
    vy = math.fsum((y - my) ** 2 for _, y in w) / n
    return 0.0 if vy == 0 else math.fsum((x - mx) * (y - my) for x, y in w) / n / vy


def neutral_ref(w):
    n = len(w)
    mx = math.fsum(x for x, _ in w) / n
    my = math.fsum(y for _, y in w) / n
    b = beta_ref(w)
    a, bb = w[-1]
    return a - (bb * b + (mx - my * b))


def changes(w):
    return [(w[i][0] - w[i - 1][0], w[i][1] - w[i - 1][1]) for i in range(1, len(w))]


def cov_ref(w):
    n = len(w)
    mx = math.fsum(x for x, _ in w) / n
    my = math.fsum(y for _, y in w) / n
    return math.fsum((x - mx) * (y - my) for x, y in w) / n


def lag_slope_ref(s, change):
    xs = s[:-1]
    ys = [s[i + 1] - s[i] if change else s[i + 1] for i in range(len(s) - 1)]
    m = len(xs)
    mx, my = sum(xs) / m, sum(ys) / m
    v = sum((x - mx) ** 2 for x in xs) / m
    return None if v <= 0 else sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / m / v


def ar1_ref(w):
    lam = lag_slope_ref([a - b for a, b in w], False)
    return 0.0 if lam is None else lam


def ou_ref(w):
    lam = lag_slope_ref([a - b for a, b in w], True)
    return 0.0 if lam is None or lam >= 0 else -math.log(2) / lam


def ssd_ref(w):
    a0, b0 = w[0]
    return 0.0 if a0 == 0 or b0 == 0 else sum((a / a0 - b / b0) ** 2 for a, b in w)


def variance_ratio_ref(w, qq):
    s = [a - b for a, b in w]
    d = [s[i + 1] - s[i] for i in range(len(s) - 1)]
    m = len(d)
    mu = sum(d) / m
    vd = sum((x - mu) ** 2 for x in d) / m
    if vd <= 0:
        return 1.0
    terms = [(sum(d[k:k + qq]) - mu * qq) ** 2 for k in range(m - qq + 1)]
    return sum(terms) / len(terms) / (vd * qq)


def spread_hurst_ref(w):
    s = [a - b for a, b in w]
    pts = []
    for lag in range(1, len(s) // 4 + 1):
        v = sum((s[t + lag] - s[t]) ** 2 for t in range(len(s) - lag)) / (len(s) - lag)
        if v > 0:
            pts.append((math.log(lag), math.log(v)))
    if len(pts) < 2:
        return 0.5
    slope = np.polyfit([p[0] for p in pts], [p[1] for p in pts], 1)[0]
    return min(1.0, max(0.0, slope / 2))


def bands_ref(w, k):
    s = [a - b for a, b in w]
    m = math.fsum(s) / len(s)
    sd = math.sqrt(math.fsum((v - m) ** 2 for v in s) / len(s)) * k
    # A flat window's running sums may leave a width of rounding size, whose
    # percent_b is then any value: not compared.
    return (m, m + sd, m - sd, None if sd == 0 else (s[-1] - (m - sd)) / (2 * sd))


WINDOW_REFS = [
    (lambda: q.PearsonCorrelation(20), 20, pearson_ref, 0),
    (lambda: q.SpearmanCorrelation(15), 15, spearman_ref, 0),
    (lambda: q.KendallTau(15), 15, kendall_ref, 0),
    (lambda: q.Beta(20), 20, beta_ref, 0),
    (lambda: q.BetaNeutralSpread(20), 20, neutral_ref, 0),
    (lambda: q.RollingCovariance(20), 21, lambda w: cov_ref(changes(w)), 0),
    (lambda: q.RollingCorrelation(20), 21, lambda w: pearson_ref(changes(w)), 0),
    (lambda: q.SpreadAr1Coefficient(12), 12, ar1_ref, 0),
    (lambda: q.OuHalfLife(12), 12, ou_ref, 0),
    (lambda: q.DistanceSsd(10), 10, ssd_ref, 0),
    (lambda: q.VarianceRatio(15, 3), 15, lambda w: variance_ratio_ref(w, 3), 0),
    (lambda: q.SpreadHurst(24), 24, spread_hurst_ref, 0),
    (lambda: q.SpreadBollingerBands(10, 1.5), 10, lambda w: bands_ref(w, 1.5), 0),
]


@pytest.mark.parametrize("make, n, ref, _", WINDOW_REFS, ids=[f"{r[0]()!r}" for r in WINDOW_REFS])
@pytest.mark.parametrize("data", ["prices", "ties"])
def test_against_window_references(make, n, ref, _, data):
    pairs = pair_prices(160, seed=21)
    if data == "ties":  # ties in both series, and exact repeats
        pairs = [(round(a / 3), round(b / 5)) for a, b in pairs]
    got = feed(make(), pairs)
    assert all(v is None for v in got[: n - 1])
    for i, w in enumerate(windows(pairs, n)):
        g, want = got[n - 1 + i], ref(w)
        scale = max(1.0, max(abs(v) for p in w for v in p))
        for a, b in zip(g if isinstance(g, tuple) else (g,), want if isinstance(want, tuple) else (want,)):
            if b is None:
                continue
            assert a == pytest.approx(b, rel=1e-8, abs=1e-9 * scale), (i, g, want)


def test_pearson_follows_a_large_common_offset():
    # Values near 1e9 varying by about 1e-3: the pivot follows the window mean.
    pairs = noise_pairs(400, scale=1e-3, offset=1e9)
    got = feed(q.PearsonCorrelation(20), pairs)
    for i, w in enumerate(windows(pairs, 20)):
        assert got[19 + i] == pytest.approx(pearson_ref(w), abs=1e-6)


def test_pearson_on_linear_data_stays_within_one():
    xs = [0.1 * i + 1e-7 * (i % 3) for i in range(200)]
    for k, sign in ((3.7, 1.0), (-2.3, -1.0)):
        out = feed(q.PearsonCorrelation(7), [(x, k * x + 5) for x in xs])[6:]
        assert all(abs(v) <= 1.0 for v in out) and all(v == pytest.approx(sign, abs=1e-9) for v in out)


def regress(y, X):
    beta, *_ = np.linalg.lstsq(np.asarray(X, float), np.asarray(y, float), rcond=None)
    return beta, float(np.sum((np.asarray(y) - np.asarray(X) @ beta) ** 2))


def granger_ref(w, lag):
    a = [p[0] for p in w]
    b = [p[1] for p in w]
    y = a[lag:]
    xr = [[1.0] + [a[t - j] for j in range(1, lag + 1)] for t in range(lag, len(w))]
    xf = [r + [b[t - j] for j in range(1, lag + 1)] for r, t in zip(xr, range(lag, len(w)))]
    _, ssr_r = regress(y, xr)
    _, ssr_u = regress(y, xf)
    f = ((ssr_r - ssr_u) / lag) / (ssr_u / (len(y) - 2 * lag - 1))
    return max(f, 0.0)


def cointegration_ref(w, p):
    a = np.array([x for x, _ in w])
    b = np.array([y for _, y in w])
    beta = np.cov(a, b, bias=True)[0, 1] / np.var(b)
    e = a - (b * beta + (a.mean() - b.mean() * beta))
    k = p + 1
    rows = [[e[t - 1]] + [e[t - i] - e[t - i - 1] for i in range(1, p + 1)] for t in range(k, len(e))]
    y = [e[t] - e[t - 1] for t in range(k, len(e))]
    coef, ssr = regress(y, rows)
    X = np.asarray(rows)
    var = ssr / (len(y) - k) * np.linalg.inv(X.T @ X)[0, 0]
    return beta, e[-1], coef[0] / math.sqrt(var)


def hasbrouck_ref(w):
    a = [x for x, _ in w]
    b = [y for _, y in w]
    rows = [(a[t] - a[t - 1], b[t] - b[t - 1], a[t - 1] - b[t - 1], a[t - 1] - a[t - 2], b[t - 1] - b[t - 2])
            for t in range(2, len(w))]
    X = [[1.0, r[2], r[3], r[4]] for r in rows]
    ba, _ = regress([r[0] for r in rows], X)
    bb, _ = regress([r[1] for r in rows], X)
    ea = np.array([r[0] for r in rows]) - np.asarray(X) @ ba
    eb = np.array([r[1] for r in rows]) - np.asarray(X) @ bb
    n = len(rows)
    saa, sbb, sab = ea @ ea / n, eb @ eb / n, ea @ eb / n
    aa, ab = ba[1], bb[1]
    R = aa * aa * sbb + ab * ab * saa - 2 * ab * aa * sab
    upper = min(1.0, (ab * math.sqrt(saa) - aa * sab / math.sqrt(saa)) ** 2 / R)
    lower = min(1.0, max(0.0, 1 - (ab * sab / math.sqrt(sbb) - math.sqrt(sbb) * aa) ** 2 / R))
    return (upper + lower) / 2


def co_moving(n, seed):
    """b a random walk, a = 2 b + 3 plus mean-reverting noise, b lagging a's noise."""
    rnd = random.Random(seed)
    out, b, e = [], 50.0, 0.0
    for _ in range(n):
        b += rnd.gauss(0, 1)
        e = 0.5 * e + rnd.gauss(0, 0.3)
        out.append((2 * b + 3 + e, b + 0.3 * rnd.gauss(0, 1)))
    return out


@pytest.mark.parametrize("period, lag", [(12, 1), (20, 3), (60, 1)])
def test_granger_against_least_squares(period, lag):
    pairs = co_moving(period + 40, seed=period)
    got = feed(q.GrangerCausality(period, lag), pairs)
    for i, w in enumerate(windows(pairs, period)):
        assert got[period - 1 + i] == pytest.approx(granger_ref(w, lag), rel=1e-6)


@pytest.mark.parametrize("period, lags", [(30, 1), (12, 0), (25, 3)])
def test_cointegration_against_least_squares(period, lags):
    pairs = co_moving(period + 30, seed=lags)
    got = feed(q.Cointegration(period, lags), pairs)
    for i, w in enumerate(windows(pairs, period)):
        want = cointegration_ref(w, lags)
        for g, r in zip(got[period - 1 + i], want):
            assert g == pytest.approx(r, rel=1e-7, abs=1e-9)


def test_hasbrouck_against_least_squares():
    pairs = co_moving(80, seed=8)
    got = feed(q.HasbrouckInformationShare(20), pairs)
    assert all(v is None for v in got[:21])
    for i, w in enumerate(windows(pairs, 22)):
        assert got[21 + i] == pytest.approx(hasbrouck_ref(w), rel=1e-7, abs=1e-12)
        assert 0.0 <= got[21 + i] <= 1.0


# ---------------------------------------------------------------- degenerate windows


def test_degenerate_windows():
    line = [(2 * b + 1, b) for b in (1.0, 4.0, 2.0, 8.0, 5.0, 7.0, 3.0, 9.0, 6.0, 10.0)]
    hedge, spread, adf = last(q.Cointegration(10, 1), line)
    assert hedge == 2.0 and abs(spread) < 1e-12 and adf == 0.0
    hedge, spread, adf = last(q.Cointegration(4, 0), [(1, 5), (2, 5), (4, 5), (7, 5)])
    assert (hedge, spread) == (0.0, 7 - 3.5)
    assert last(q.GrangerCausality(5, 1), [(0.0, b) for b in (1, 3, 2, 5, 4)]) == 0.0
    assert last(q.HasbrouckInformationShare(6), [(a, a) for a in (1, 3, 2, 5, 4, 6, 8, 7)]) == 0.5
    assert last(q.HasbrouckInformationShare(6), [(3.0, 4.0)] * 8) == 0.5
    # An exact unrestricted fit: a_t = b_(t-1) with a's own lags of no use.
    b = [1.0, 4.0, -2.0, 7.0, 3.0, -5.0, 6.0, 2.0, 9.0, -1.0, 8.0, 0.5]
    f = last(q.GrangerCausality(11, 1), [(b[i - 1] if i else 0.0, b[i]) for i in range(len(b))])
    assert f == INF or f > 1e12


# ---------------------------------------------------------------- the classes' own rules


def test_rejected_pairs_change_nothing():
    cases = [
        (lambda: q.PairwiseBeta(3), [(0.0, 1.0), (2.0, -1.0), (NAN, 1.0), (1.0, INF)]),
        (lambda: q.PairSpreadZScore(2, 2), [(0.0, 1.0), (1.0, -1e-300), (NAN, 2.0), (2.0, INF)]),
        (lambda: q.RelativeStrengthAB(2, 2), [(1.0, 0.0), (1.0, -0.0), (NAN, 1.0), (1.0, INF), (1e308, 1e-308)]),
    ]
    good = pair_prices(30, seed=2)
    for make, bad in cases:
        obj, twin = make(), make()
        want = feed(twin, good)
        got = []
        for i, p in enumerate(good):
            if i in (1, 7):
                assert all(obj.update(*x) is None for x in bad)
            got.append(obj.update(*p))
        assert_rows(got, want)


def test_pair_spread_z_score_accepts_subnormal_prices():
    z = q.PairSpreadZScore(2, 2)
    assert feed(z, [(5e-324, 1.0), (1.0, 5e-324), (2.0, 3.0)])[-1] is not None
    assert z.warmup_period() == 3


def test_pairwise_beta_refuses_a_log_return_that_is_not_finite():
    # 1e300 after 1e-10 overflows the quotient: the return is refused, the
    # window untouched, while the previous prices move on to the new pair.
    obj, twin = q.PairwiseBeta(2), q.PairwiseBeta(2)
    head = [(1.0, 2.0), (1.5, 2.5), (1.2, 2.1)]
    feed(obj, head + [(1e-10, 3.0)])
    feed(twin, head + [(1e-10, 3.0)])
    assert obj.update(1e300, 3.1) is None
    # The next return is taken against (1e300, 3.1); twin sees the same window.
    twin_next = q.PairwiseBeta(2)
    feed(twin_next, [(1.2, 2.1), (1e-10, 3.0)])
    assert obj.update(2e300, 3.3) == pytest.approx(twin_next.update(2e-10, 3.3 * 3.0 / 3.1), rel=1e-12)
    assert obj.is_ready()


def test_relative_strength_steps_both_averages():
    obj = q.RelativeStrengthAB(5, 1)
    got = feed(obj, [(i + 1.0, 1.0) for i in range(5)])
    assert got[:4] == [None] * 4 and got[4] == (5.0, 3.0, 100.0)
    assert [q.RelativeStrengthAB(*a).warmup_period() for a in ((), (5, 14), (1, 1))] == [20, 15, 2]
    rows = [tuple(r) for r in q.RelativeStrengthAB(2, 3).batch([1.0, 2.0, 3.0, 4.0], [1.0] * 4)]
    assert all(math.isnan(v) for r in rows[:3] for v in r) and rows[3] == (4.0, 3.5, 100.0)


def test_kendall_value_survives_a_rejected_pair_and_reset():
    k = q.KendallTau(3)
    assert k.value is None
    feed(k, [(1, 2), (2, 1), (3, 3)])
    v = k.value
    assert k.update(NAN, 1.0) is None and k.value == v
    k.reset()
    assert k.value is None and not k.is_ready()


# ---------------------------------------------------------------- Pearson's vector batch


@pytest.mark.parametrize("period", [2, 3, 15, 16, 20, 33])
def test_pearson_fast_batch_tracks_the_exact_batch(period):
    rnd = random.Random(period)
    n = 20000
    x = [rnd.gauss(0, 1) for _ in range(n)]
    y = [0.3 * v + rnd.gauss(0, 1) for v in x]
    exact_obj, fast_obj = q.PearsonCorrelation(period), q.PearsonCorrelation(period)
    exact, fast = exact_obj.batch(x, y), fast_obj.batch_fast(x, y)
    assert all(math.isnan(v) for v in fast[: period - 1])
    # A window of two points is ill-conditioned: its variances cancel.
    tol = 1e-7 if period < 4 else 1e-9
    assert max(abs(a - b) for a, b in zip(exact[period - 1:], fast[period - 1:])) < tol
    more = noise_pairs(50, seed=period)
    assert feed(exact_obj, more) == pytest.approx(feed(fast_obj, more), abs=1e-12)


def test_pearson_fast_batch_edges():
    xs = prices(40, seed=3)
    ys = [5.0] * 40
    # One constant series: 0.0 on both paths; exactly `period` rows: one value.
    assert list(q.PearsonCorrelation(4).batch_fast(xs, ys))[3:] == [0.0] * 37
    one = q.PearsonCorrelation(40)
    out = one.batch_fast(xs, prices(40, seed=4))
    assert all(math.isnan(v) for v in out[:39]) and math.isfinite(out[39])
    assert one.is_ready() and one.update(1.0, 2.0) is not None


# ---------------------------------------------------------------- the pair windows' batch route


def mixed_pairs(n=3000, seed=9):
    """Prices on a 0.01 grid, mostly repeating (windows turn flat), with a few
    huge values (the pushes that let them go strand the pivot) and rows the
    step refuses (not finite, or not a price) in the middle of the batch's
    blocks."""
    r = random.Random(seed)
    a, b, out = 10_000, 5_000, []
    for i in range(n):
        a += r.choice((-1, 1)) if r.random() < 0.1 else 0
        b += r.choice((-1, 1)) if r.random() < 0.08 else 0
        x, y = a / 100.0, b / 100.0
        if i % 397 == 5:
            x *= 1e15
        if i % 541 == 7:
            y = -y if i % 2 else 1e14
        if i % 263 == 11:
            x = NAN if i % 3 else INF
        if i % 311 == 13:
            y = -INF
        out.append((x, y))
    return out


PAIR_WINDOW_CLASSES = [q.Beta, q.RollingCovariance, q.RollingCorrelation, q.PairwiseBeta, q.BetaNeutralSpread,
                       lambda n: q.Alpha(n, 0.001), lambda n: q.TreynorRatio(n, 0.0005)]


@pytest.mark.parametrize("cls", PAIR_WINDOW_CLASSES, ids=lambda c: c(2).name())
@pytest.mark.parametrize("period", [2, 10, 256, 257])
def test_pair_window_batch_is_the_step(cls, period):
    """The batch runs a full window in locals, through columns of pushes
    (windows up to 256) or the ring: on input that strands the pivot, turns
    windows flat and holds refused rows, split anywhere, it gives the step's
    rows bit for bit and leaves the step's state."""
    pairs = mixed_pairs()
    xs, ys = [p[0] for p in pairs], [p[1] for p in pairs]
    stepped = cls(period)
    want = feed(stepped, pairs)
    for cuts in [(), (1, 2 * period + 1, 700), (255, 256, 1500, 2999)]:
        obj, got, start = cls(period), array("d"), 0
        for c in cuts + (len(pairs),):
            got.extend(obj.batch(xs[start:c], ys[start:c]))
            start = c
        assert_rows(got, want)
        more = pairs[: 3 * period]
        assert_rows(feed(obj, more), feed(cls(period), pairs + more)[len(pairs):])
