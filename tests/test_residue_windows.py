"""Windows whose exact answer a running sum's rounding residue used to hide.

Each case is a window whose deviations are exactly zero, or nearly so, right
after values far from it have passed through the sums: a hedge line fitting a
window exactly but for an ulp, a window of one signed trade size, a window of
zero returns, a huge print that has left. Every route reads what a fresh
object fed the same window reads. Skewness's kernel is held to the exact
skewness on walks with flat stretches, where its window nears flat.
"""

import math
import random
import struct
from fractions import Fraction

import pytest

import quorix as q
from contract import flat_runs, logwalk

HUGE = 1.72e15


def cells(v):
    if v is None:
        return None
    return tuple(float(c) for c in (v if isinstance(v, tuple) else (v,)))


def batch_cells(res, i):
    row = res[i]
    return tuple(float(c) for c in (row if not isinstance(row, float) else (row,)))


def kyles_trades():
    trades = [(100.3, 1.17, False, 100.31), (100.31, 3.05, True, 100.32), (100.3, 0.61, False, 100.3),
              (100.29, 4.4, True, 100.3), (100.31, 2.2, False, 100.3), (100.32, 0.9, True, 100.33)]
    quotes = [(100.28, 100.28), (100.28, 100.27), (100.28, 100.29)] + [(100.29, 100.29)] * 3 + \
             [(100.24, 100.24), (100.24, 100.25)]
    return trades + [(p, 2.42, True, mid) for p, mid in quotes]


def spiked_returns():
    rnd = random.Random(4)
    xs = [100.0 + rnd.gauss(0.0, 1.0) for _ in range(80)]
    xs[30] = HUGE
    return xs


def regime_prices():
    return [100.42, 100.43] + [100.38] * 4 + [100.37, 100.34] + [100.35] * 2 + [100.34] * 3 + [100.35] + \
           [100.34] * 11


# (name, make, inputs, columns of the batch, the inputs a fresh object needs, the answer or None)
CASES = [
    ("cointegration: a line one ulp off an exact fit", lambda: q.Cointegration(30, 1),
     [(100.53, 70.27)] * 2 + [(100.54, 70.27)] + [(100.54, 70.28)] * 28, 2, 30, 0.0),
    ("kyle's lambda: one signed size", lambda: q.KylesLambda(7), kyles_trades(), 4, 8, 0.0),
    ("regime label: a window of zero returns", q.RegimeLabel, [(x,) for x in regime_prices()], 1, 25, 0.0),
    ("sortino: after a huge print", lambda: q.SortinoRatio(25, 100.0), [(x,) for x in spiked_returns()], 1, 25,
     None),
]


@pytest.mark.parametrize("name, make, xs, width, window, answer", CASES, ids=[c[0] for c in CASES])
def test_reads_what_a_fresh_object_reads(name, make, xs, width, window, answer):
    obj = make()
    got = [cells(obj.update(*x)) for x in xs]
    res = make().batch(*[list(col) for col in zip(*xs)][:width])
    # Every row whose window no longer holds the start of the series.
    for i in range(window, len(xs)):
        want = None
        fresh = make()
        for x in xs[i + 1 - window: i + 1]:
            want = cells(fresh.update(*x))
        scale = max(1.0, max(abs(v) for x in xs[i + 1 - window: i + 1] for v in x if isinstance(v, float)))
        for route, row in (("update", got[i]), ("batch", batch_cells(res, i))):
            assert all(math.isclose(g, w, rel_tol=0.0, abs_tol=1e-9 * max(scale, abs(w)))
                       for g, w in zip(row, want)), (route, i, row, want)
    if answer is not None:
        assert got[-1][-1] == answer and batch_cells(res, len(xs) - 1)[-1] == answer


def walk_with_flat_stretches(seed):
    rnd, out, p = random.Random(seed), [], 100.0
    while len(out) < 3000:
        for _ in range(rnd.randint(20, 150)):
            p = max(1.0, p + rnd.gauss(0, 1))
            out.append(round(p, 4))
        out.extend([round(p, 4)] * rnd.randint(20, 300))
    return out[:3000]


def exact_skewness(window):
    n = len(window)
    xs = [Fraction(v) for v in window]
    mean = sum(xs) / n
    m2 = sum((v - mean) ** 2 for v in xs) / n
    m3 = sum((v - mean) ** 3 for v in xs) / n
    return 0.0 if m2 == 0 else float(m3) / float(m2) ** 1.5


@pytest.mark.parametrize("seed, period, row", [(2, 64, 2653), (1, 20, 1778), (3, 64, 1898)])
def test_skewness_kernel_reads_nearly_flat_windows(seed, period, row):
    """Windows holding one or a few values other than the rest, after a walk:
    the kernel reads the skewness to 1e-7 (it used to miss it by parts in 1e4
    or 1e5), and agrees with batch as far as batch's own rounding lets it."""
    xs = walk_with_flat_stretches(seed)
    fast = q.Skewness(period).batch_fast(xs)
    near_flat = [i for i in range(period - 1, len(xs))
                 if max(xs[i + 1 - period: i + 1].count(v) for v in set(xs[i + 1 - period: i + 1])) >= period - 3]
    for i in near_flat:
        want = exact_skewness(xs[i + 1 - period: i + 1])
        assert abs(fast[i] - want) <= 1e-7 * max(1.0, abs(want)), (i, fast[i], want)
    exact = q.Skewness(period).batch(xs)[row]
    assert abs(fast[row] - exact) <= 1e-6 * abs(exact)


def swings_then_still(seed, amp, n=1200):
    """Pairs whose first member makes swings of about `amp` for a while, then
    holds still but for a tick now and then, again and again; the second
    member is a tick walk. A window of the still stretch has a spread of a
    tick or two, far below the deviations its sums carried a period before,
    yet no swing is a thousand times the spread (none strands the pivot)."""
    r = random.Random(seed)
    x, t, xs, ys = 12345.0, 617234, [], []
    while len(xs) < n:
        for _ in range(r.randint(20, 80)):
            x = round(x + r.gauss(0, amp), 2)
            xs.append(x)
            t += r.choice((-1, 0, 0, 1))
            ys.append(t / 100)
        for _ in range(r.randint(60, 200)):
            if r.random() < 0.05:
                x = round(x + r.choice((-0.01, 0.01)), 2)
            xs.append(x)
            t += r.choice((-1, 0, 0, 1))
            ys.append(t / 100)
    return xs[:n], ys[:n]


def tick_walk_pairs(seed=1, n=300):
    r = random.Random(seed)
    t = u = 1234567
    x, y = [], []
    for _ in range(n):
        t += r.choice((-1, 0, 0, 1))
        u += r.choice((-1, 0, 0, 1))
        x.append(t / 100)
        y.append(round((t + u) / 400, 3))
    return x, y


def first_cell(v):
    return v[0] if isinstance(v, tuple) else v


def spread(vs):
    m = math.fsum(vs) / len(vs)
    return math.sqrt(math.fsum((v - m) ** 2 for v in vs) / len(vs))


def log_changes(vs):
    return [math.log(b / a) for a, b in zip(vs, vs[1:])]


def held_to_fresh(make, xs, ys, tol, scale=lambda w, want: max(1.0, abs(want)), rows=None):
    """Every row of update and batch against a fresh object fed the row's
    window (update and batch agree bit for bit); the worst miss over scale."""
    obj = make()
    k = obj.warmup_period()
    got = [first_cell(obj.update(a, b)) for a, b in zip(xs, ys)]
    res = make().batch(xs, ys)
    for i in rows if rows is not None else range(k - 1, len(xs)):
        g = batch_cells(res, i)[0]
        assert g == got[i] or (math.isnan(g) and math.isnan(got[i])), (i, g, got[i])
        fresh = make()
        want = None
        for a, b in zip(xs[i + 1 - k: i + 1], ys[i + 1 - k: i + 1]):
            want = first_cell(fresh.update(a, b))
        if want is None or math.isnan(want):
            continue
        sc = scale((xs[i + 1 - k: i + 1], ys[i + 1 - k: i + 1]), want)
        assert abs(g - want) <= tol * sc, (i, g, want)


def test_pearson_exact_routes_after_a_zero_print():
    """A tick walk where the second member barely moves, a 0.0 print in the
    first: batch and update read what a fresh object reads."""
    x, y = tick_walk_pairs()
    x[35] = 0.0
    want = q.PearsonCorrelation(16).batch(x[217:233], y[217:233])[-1]
    assert abs(q.PearsonCorrelation(16).batch(x, y)[232] - want) <= 1e-9
    obj = q.PearsonCorrelation(16)
    assert abs([obj.update(a, b) for a, b in zip(x, y)][232] - want) <= 1e-9


# (make, tolerance, whether the value is a slope). The rule holds the residue
# of each sum of squares to 2^-34 of its central sum, counting the terms'
# magnitudes (each addition rounds at the running sum's size, up to the
# window's length times a term): a correlation is held to 1e-9, a slope,
# which reads its regressor's spread (the still member) through a quotient
# with the cross sum, to 1e-9 of its scale, the ratio of the two spreads.
# Before the rule these windows missed by parts in 1e8 to 1e7.
SWING_CASES = [
    (lambda p: q.PearsonCorrelation(p), 1e-9, False),
    (lambda p: q.Beta(p), 1e-9, True),
    (lambda p: q.PairwiseBeta(p), 1e-9, True),
]


def slope_scale(w, want, logs=False):
    a, b = w
    if logs:
        a, b = log_changes(a), log_changes(b)
    sb = spread(b)
    return max(1.0, abs(want), spread(a) / sb if sb else 0.0)


@pytest.mark.parametrize("seed, amp", [(1, 5.0), (2, 5.0), (3, 2.0)])
@pytest.mark.parametrize("period", [16, 40, 64])
@pytest.mark.parametrize("make, tol, slope", SWING_CASES, ids=["pearson", "beta", "pairwise_beta"])
def test_pair_windows_read_a_still_stretch_after_swings(make, tol, slope, period, seed, amp):
    x, y = swings_then_still(seed, amp)
    if slope:
        # The still member is the regressor (the second).
        logs = make(2).name().startswith("PairwiseBeta")
        held_to_fresh(lambda: make(period), y, x, tol, lambda w, want: slope_scale(w, want, logs))
    else:
        held_to_fresh(lambda: make(period), x, y, tol)


@pytest.mark.parametrize("member", [0, 1])
@pytest.mark.parametrize("value", [0.0, 1.0])
@pytest.mark.parametrize("make", [lambda: q.PearsonCorrelation(16), lambda: q.Beta(16), lambda: q.PairwiseBeta(16),
                                  lambda: q.RollingCovariance(16), lambda: q.BetaNeutralSpread(16)],
                         ids=["pearson", "beta", "pairwise_beta", "covariance", "neutral_spread"])
def test_pair_windows_after_a_print_on_a_tick_walk(make, value, member):
    """A print of 0.0 or 1.0 in either member at every place 0..119 of a
    tick walk: every row from the one the print leaves reads what a fresh
    object reads, to 1e-9 of its scale."""
    x, y = tick_walk_pairs(n=200)
    k = make().warmup_period()
    for place in range(120):
        xs, ys = list(x), list(y)
        (xs, ys)[member][place] = value
        held_to_fresh(make, xs, ys, 1e-9, rows=range(place + k, min(place + 2 * k + 2, len(xs))))


def falling_walk(seed, n=1500):
    """A level that halves, about once a row, for 40 rows out of every 300,
    and walks by parts in 1e4 in between: the windows after each fall are far
    narrower than the deviations their sums carried."""
    r = random.Random(seed)
    v, out = 1e9, []
    for i in range(n):
        if i % 300 < 40:
            v *= 0.5 ** r.uniform(0.5, 1.5)
        else:
            v = v + r.choice((-1, 0, 0, 0, 1)) * v * 1e-4
        out.append(v)
    return out


@pytest.mark.parametrize("seed", [1, 2, 3])
@pytest.mark.parametrize("cls", [q.RSquared, q.LinearRegression, q.LinRegSlope, q.TSF],
                         ids=lambda c: c.__name__)
def test_regression_windows_after_a_fall(cls, seed):
    """A regression window read against the spread of its values (R-squared
    before the rule missed by 5e-8): every row of update and batch reads what
    a fresh object fed the window reads, to 1e-9 of its scale."""
    xs = falling_walk(seed)
    k = 14
    obj = cls(k)
    got = [obj.update(v) for v in xs]
    res = cls(k).batch(xs)
    for i in range(k - 1, len(xs)):
        assert res[i] == got[i]
        want = cls(k).batch(xs[i + 1 - k: i + 1])[-1]
        assert abs(got[i] - want) <= 1e-9 * max(1.0, abs(want)), (i, got[i], want)


def value_bits(v):
    return struct.pack("<d", math.nan if v is None else v)


@pytest.mark.parametrize("period", [20, 300])
@pytest.mark.parametrize("cls", [q.Beta, q.BetaNeutralSpread, q.PairwiseBeta, q.RollingCovariance,
                                 q.RollingCorrelation, q.PearsonCorrelation, q.Alpha, q.TreynorRatio],
                         ids=lambda c: c.__name__)
def test_pair_batches_rebuild_where_the_steps_do(cls, period):
    """Two falling walks, on which the residue rule rebuilds the pair window
    again and again: batch, whole and cut in pieces with updates between,
    gives every bit update gives, both where it pushes runs of pairs from
    columns (checking the rule once a run) and beyond 256 pairs, where it
    pushes them through the window's ring."""
    a, b = falling_walk(1, 3000), falling_walk(11, 3000)
    obj = cls(period)
    want = [value_bits(obj.update(x, y)) for x, y in zip(a, b)]
    assert [value_bits(v) for v in cls(period).batch(a, b)] == want
    obj, got, cuts = cls(period), [], [0, 333, 340, 1401, 1402, 3000]
    for k, (lo, hi) in enumerate(zip(cuts, cuts[1:])):
        if k % 2:
            got += [obj.update(x, y) for x, y in zip(a[lo:hi], b[lo:hi])]
        else:
            got += list(obj.batch(a[lo:hi], b[lo:hi]))
    assert [value_bits(v) for v in got] == want


# ---------------------------------------------------------------- windows narrower than what their sums carried

_FLAT_WALKS = {}


def flat_walk(seed=5, runs=1):
    """200,000 steps of 1 % with flat runs: made once per seed."""
    if (seed, runs) not in _FLAT_WALKS:
        _FLAT_WALKS[seed, runs] = flat_runs(logwalk(200_000, 0.01, seed), runs)
    return _FLAT_WALKS[seed, runs]


PRINTS = [100, 101, 100.5, 102, 101, 100, 99.5, 100.25, 1e300, 100.75, 100, 101]

# (name, make, inputs, row, the inputs a fresh object needs, the exact answer or None)
NARROWED = [
    ("skewness(64): a flat run fills the window", lambda: q.Skewness(64), flat_walk, 194274, 64, None),
    ("kurtosis(64): a flat run fills the window", lambda: q.Kurtosis(64), flat_walk, 125084, 64, None),
    ("zscore(20): a flat run fills the window", lambda: q.ZScore(20), lambda: flat_walk(2, 2), 123348, 20, None),
    ("kurtosis(7): a flat run after a smooth walk", lambda: q.Kurtosis(7),
     lambda: [72.62879401297414, 72.7101979962415, 72.96026237184049, 73.14184612738306] + [73.145754187541] * 6,
     9, 7, 13 / 6),
    ("skewness(3): three close values on a 0.1% walk", lambda: q.Skewness(3), lambda: logwalk(3000, 0.001, 2),
     2641, 3, 0.5738401396644623),
    ("historical volatility: a print of 1e300 has left", lambda: q.HistoricalVolatility(2, 1), lambda: PRINTS,
     11, 3, None),
]


def exact_routes(obj):
    """The routes that read the window's own sums: update and batch, and
    batch_fast unless it is a kernel of its own (Skewness's)."""
    return ["batch"] + (["batch_fast"] if hasattr(obj, "batch_fast") and not isinstance(obj, q.Skewness) else [])


@pytest.mark.parametrize("name, make, inputs, row, window, answer", NARROWED, ids=[c[0] for c in NARROWED])
def test_a_narrowed_window_reads_what_a_fresh_object_reads(name, make, inputs, row, window, answer):
    """The window's own spread is far below the deviations of the terms its
    sums carried since their last rebuild: every exact route reads what a
    fresh object fed the window reads (and the exact answer where known)."""
    xs = inputs()[:row + 1]
    want = None
    fresh = make()
    for x in xs[-window:]:
        want = fresh.update(x)
    if answer is not None:
        assert math.isclose(want, answer, rel_tol=1e-12)
    obj = make()
    got = {"update": [obj.update(x) for x in xs][-1]}
    for route in exact_routes(obj):
        got[route] = getattr(make(), route)(xs)[-1]
    tol = 1e-9 * max(1.0, abs(want))
    assert all(abs(v - want) <= tol for v in got.values()), (got, want)


SWEPT = [lambda: q.Skewness(64), lambda: q.Kurtosis(64), lambda: q.Skewness(20), lambda: q.Kurtosis(20),
         lambda: q.ZScore(20), lambda: q.Variance(20), lambda: q.CoefficientOfVariation(20),
         lambda: q.StdDev(20), lambda: q.HistoricalVolatility(20, 1)]


@pytest.mark.parametrize("seed", [1, 2, 3])
@pytest.mark.parametrize("make", SWEPT, ids=lambda m: repr(m()))
def test_rows_a_flat_run_fills_read_what_a_fresh_object_reads(make, seed):
    """A walk with flat runs: at every row whose window is a flat run but for
    at most three values, update and batch read what a fresh object fed the
    window reads, and batch equals update bit for bit throughout."""
    xs = flat_runs(logwalk(30_000, 0.01, seed), seed, every=300, longest=400)
    obj = make()
    window = obj.warmup_period()
    got = [obj.update(x) for x in xs]
    res = make().batch(xs)
    assert all(math.isnan(b) if u is None else b == u or (math.isnan(b) and math.isnan(u))
               for u, b in zip(got, res))
    bad = []
    for i in range(window - 1, len(xs)):
        w = xs[i + 1 - window: i + 1]
        if max(w.count(v) for v in (w[0], w[-1])) < window - 3 or len(set(w)) == 1:
            continue
        fresh = make()
        for x in w:
            want = fresh.update(x)
        if not abs(got[i] - want) <= 1e-9 * max(1.0, abs(want)):
            bad.append((i, got[i], want))
    assert bad == []


def near_flat_with_holes(seed, n=8000):
    """Runs of values an ulp or two apart, mostly about a window long, after
    steps of a 2 % walk, with values that are not finite among them: the rule
    fires as the runs fill the windows, and a batch that judges a stretch of
    rows at a time takes stretches back and restores their windows from the
    input across the holes."""
    rnd, out, v = random.Random(seed), [], 100.0
    while len(out) < n:
        for _ in range(rnd.randint(1, 90)):
            out.append(v + rnd.choice((0.0, 0.0, 1.0, -1.0, 2.0)) * math.ulp(v))
            if rnd.random() < 0.01:
                out.append(rnd.choice((math.nan, math.inf, -math.inf)))
        v *= math.exp(rnd.gauss(0.0, 0.02))
    return out[:n]


def bits(vs):
    return [struct.pack("<d", math.nan if v is None else v) for v in vs]


@pytest.mark.parametrize("seed", [1, 2])
@pytest.mark.parametrize("make", [lambda: q.Skewness(3), lambda: q.Skewness(7), lambda: q.Skewness(20),
                                  lambda: q.Kurtosis(4), lambda: q.Kurtosis(20), lambda: q.Kurtosis(64),
                                  lambda: q.SharpeRatio(2), lambda: q.SharpeRatio(20),
                                  lambda: q.M2Measure(7, 0.0, 1.0), lambda: q.HistoricalVolatility(2, 1),
                                  lambda: q.HistoricalVolatility(20, 1), lambda: q.JumpIndicator(3),
                                  lambda: q.JumpIndicator(20), lambda: q.VolatilityOfVolatility(3, 7),
                                  lambda: q.VolatilityOfVolatility(20, 20), lambda: q.RegimeLabel(3, 7),
                                  lambda: q.RegimeLabel(5, 20)], ids=lambda m: type(m()).__name__)
def test_batch_in_pieces_equals_update_where_the_rule_fires(make, seed):
    """Walks whose near-flat runs make the residue rule fire, with holes: the
    batch over the whole input and over pieces of it (ending anywhere in a
    stretch of rows) equal update bit for bit, NaN rows included."""
    xs = near_flat_with_holes(seed)
    obj = make()
    want = bits([obj.update(x) for x in xs])
    assert bits(make().batch(xs)) == want
    obj, got, i, rnd = make(), [], 0, random.Random(seed)
    window = obj.warmup_period()
    while i < len(xs):
        k = rnd.choice((1, 2, window - 1, window, window + 1, 3 * window + 2, 500))
        got += list(obj.batch(xs[i:i + k]))
        i += k
    assert bits(got) == want


def shrinking_steps(seed, n=3000, ratio=0.7, every=60):
    """Episodes of a walk whose steps shrink geometrically, each a `ratio` of
    the one before, every episode starting after a 1 % move: a window's
    spread falls smoothly far below the squares its sums carried, with no
    value leaving that dwarfs the rest, so the residue rule rebuilds the sums
    where the stranding test does not."""
    rnd, out, v = random.Random(seed), [], 100.0
    while len(out) < n:
        v *= math.exp(rnd.gauss(0.0, 0.01))
        step = v * 0.01
        for _ in range(every):
            v += step * rnd.choice((-1.0, 1.0))
            step *= ratio
            out.append(v)
    return out[:n]


@pytest.mark.parametrize("make", [lambda: q.StdDev(3), lambda: q.StdDev(20), lambda: q.DynamicMomentumIndex()],
                         ids=["stddev_3", "stddev_20", "dmi"])
def test_steps_that_shrink_rebuild_by_the_rule_alone(make):
    """update (which takes the rule's test on the variance it reads for its
    value) equals the batch over the whole input and over pieces of it bit for
    bit, and StdDev reads at every row what a fresh object fed the window reads."""
    xs = shrinking_steps(1)
    obj = make()
    got = [obj.update(x) for x in xs]
    want = bits(got)
    assert bits(make().batch(xs)) == want
    obj, pieces, i, rnd = make(), [], 0, random.Random(1)
    while i < len(xs):
        k = rnd.choice((1, 2, 19, 20, 21, 62, 500))
        pieces += list(obj.batch(xs[i:i + k]))
        i += k
    assert bits(pieces) == want
    if isinstance(obj, q.StdDev):
        n = obj.warmup_period()
        bad = []
        for i in range(n - 1, len(xs)):
            fresh = make()
            for x in xs[i + 1 - n:i + 1]:
                w = fresh.update(x)
            if not abs(got[i] - w) <= 1e-6 * w:
                bad.append((i, got[i], w))
        assert bad == []


def near_flat_candles(seed):
    """Candles on the near-flat walk (its holes left out): each opens at the
    close before it, or an ulp off it, so that both windows of returns of
    Yang-Zhang, and the cone's, run flat; a close at or below zero now and
    then, which the cone takes as no return."""
    rnd, closes = random.Random(seed), [x for x in near_flat_with_holes(seed) if math.isfinite(x)]
    rows, prev = [], closes[0]
    for c in closes:
        o = prev + rnd.choice((0.0, 0.0, math.ulp(prev)))
        h, lo = max(o, c), min(o, c)
        if rnd.random() < 0.002:
            c, lo = 0.0, 0.0
        rows.append((o, h, lo, c))
        prev = c if c > 0.0 else prev
    return rows


@pytest.mark.parametrize("seed", [1, 2])
@pytest.mark.parametrize("make, cols", [(lambda: q.YangZhangVolatility(3), "ohlc"),
                                        (lambda: q.YangZhangVolatility(20), "ohlc"),
                                        (lambda: q.VolatilityCone(3, 5), "hlc"),
                                        (lambda: q.VolatilityCone(20, 60), "hlc")],
                         ids=["yang_zhang_3", "yang_zhang_20", "cone_3_5", "cone_20_60"])
def test_candle_batch_in_pieces_equals_update_where_the_rule_fires(make, cols, seed):
    """The same for the candle estimators on returns: the batch over the whole
    input and over pieces of it equal update bit for bit."""
    rows = near_flat_candles(seed)
    pick = [{"o": 0, "h": 1, "l": 2, "c": 3}[k] for k in cols]
    flat = lambda res: [c for r in (res.tolist() if hasattr(res, "tolist") else res) for c in
                        (r if isinstance(r, (list, tuple)) else (r,))]
    obj = make()
    none = (math.nan,) * (5 if cols == "hlc" else 1)
    want = bits(flat([none if v is None else v for v in (obj.update((*r, 0.0, 0)) for r in rows)]))
    columns = lambda part: [[r[k] for r in part] for k in pick]
    assert bits(flat(make().batch(*columns(rows)))) == want
    obj, got, i, rnd = make(), [], 0, random.Random(seed)
    window = obj.warmup_period()
    while i < len(rows):
        k = rnd.choice((1, 2, window - 1, window, window + 1, 3 * window + 2, 500))
        got += flat(obj.batch(*columns(rows[i:i + k])))
        i += k
    assert bits(got) == want
