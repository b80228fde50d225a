"""Windows with nothing in them read their stated answer.

A running sum updated by what enters and what leaves a window keeps the
rounding residue of the terms that have left it until it is next re-summed
(every `period` or 16 * `period` rows, or never). Once every term other than
zero has left, the window still holds values, and a class that reads the sum
there reads the residue: a slow average of volume of 1e-17 made
`VolumeOscillator` -100 where its stated answer is 0.0, a volume sum of -1e-17
made `RollingVWAP` -8.0 where it has no value, `VWMA` read 0.0 where it reads
the plain mean of the closes. Illiquid data meets such windows all the time:
candles on a 0.01 grid whose volume is 0 on four rows in five (with
three-decimal volumes otherwise, which leave residues; whole-number volumes
sum exactly). `DisparityIndex` read -100 over a window of zeros; `TII`'s sums
of one side's deviations, never re-summed, kept 3e-12 once that side had left
the window; `UlcerIndex`, `RealizedVolatility` and the range estimators read
the square root of a residue (1e-10 to 1e-6) over a window whose terms are
all 0.

Each class's routes equal repeated update bit for bit on every row, and every
window without a term reads the stated answer.
"""

import math
import random

import pytest

import quorix as q
from contract import same
from helpers import Sma, tick_grid

CUTS = (1, 7, 500, 1501)  # a batch split at these rows continues from the state


def zero_volume_candles(seed, n=3000, zero_share=0.8):
    """(open, high, low, close, volume) on a tick grid: the open is the last
    close, a bar that moves has wicks of up to two ticks, one that does not is
    flat; four volumes in five are 0, the others three-decimal."""
    r = random.Random(seed + 1000)
    ticks = [round(x * 100) for x in tick_grid(seed, n + 1)]
    out = []
    for o, c in zip(ticks, ticks[1:]):
        up, down = (r.randrange(3), r.randrange(3)) if o != c else (0, 0)
        v = 0.0 if r.random() < zero_share else round(r.uniform(0.001, 5.0), 3)
        out.append((o / 100, (max(o, c) + up) / 100, (min(o, c) - down) / 100, c / 100, v))
    return out


def flat_candles(rows):
    """Candles whose four prices are the close, with the given volumes."""
    return [(c, c, c, c, v) for c, v in rows]


# ---------------------------------------------------------------- routes

FIELD = {"open": 0, "high": 1, "low": 2, "close": 3, "volume": 4}
COLUMNS = {
    "VolumeOscillator": ("volume",),
    "RollingVWAP": ("high", "low", "close", "volume"),
    "VWMA": ("close", "volume"),
    "VolumeWeightedMacd": ("close", "volume"),
    "ParkinsonVolatility": ("high", "low"),
    "GarmanKlassVolatility": ("open", "high", "low", "close"),
    "RogersSatchellVolatility": ("open", "high", "low", "close"),
}


def is_candle_class(obj):
    return type(obj).__name__ in COLUMNS


def cells(v):
    """An output as update gives it: None for a row of NaN."""
    if isinstance(v, float):
        return None if math.isnan(v) else v
    row = tuple(v)
    return None if all(math.isnan(x) for x in row) else row


def batch_call(obj, rows, fast=False):
    if is_candle_class(obj):
        cols = [[r[FIELD[c]] for r in rows] for c in COLUMNS[type(obj).__name__]]
        return [cells(v) for v in obj.batch(*cols)]
    return [cells(v) for v in (obj.batch_fast(rows) if fast else obj.batch(rows))]


def run_update(obj, rows):
    if is_candle_class(obj):
        return [obj.update(r + (0,)) for r in rows]
    return [obj.update(x) for x in rows]


def run_split(obj, rows):
    out, start = [], 0
    for cut in CUTS + (len(rows),):
        if cut > start:
            out += batch_call(obj, rows[start:cut])
            start = cut
    return out


ROUTES = {
    "update": run_update,
    "batch": batch_call,
    "batch_fast": lambda o, rows: batch_call(o, rows, fast=True),
    "batch split": run_split,
}


def routes_of(make):
    obj = make()
    return [r for r in ROUTES if r != "batch_fast" or hasattr(obj, "batch_fast")]


def route_cases(table):
    return [pytest.param(route, *case, id=f"{case[0]}-{route}") for case in table for route in routes_of(case[1])]


def near(a, b):
    return a == pytest.approx(b, rel=1e-12, abs=1e-12)


def assert_routes_give(make, rows, ref):
    """Every route of the class gives repeated update's rows `ref`, bit for bit."""
    for route in routes_of(make):
        got = ROUTES[route](make(), rows)
        assert all(same(g, r) for g, r in zip(got, ref)), route


def zero_windows(n, xs):
    """Per row: whether the last n finite values up to it are all zero (a
    non-finite value is passed over)."""
    run, out = 0, []
    for x in xs:
        if math.isfinite(x):
            run = run + 1 if x == 0.0 else 0
        out.append(run >= n)
    return out


# ---------------------------------------------------------------- reproducers

REPRODUCERS = [
    # (label, factory, rows, the outputs of the last rows)
    ("VolumeOscillator(1, 2)", lambda: q.VolumeOscillator(1, 2),
     flat_candles([(10.0, v) for v in (0.9, 1.0, 0.0, 0.0, 0.0, 0.0)]), [-100.0, 0.0, 0.0, 0.0]),
    ("RollingVWAP(3)", lambda: q.RollingVWAP(3),
     flat_candles([(10.1, 0.4), (10.1, 0.0), (10.5, 0.3), (9.2, 0.1), (10.9, 0.3), (9.9, 0.0), (9.1, 0.0),
                   (9.8, 0.0)]), [None]),
    ("VWMA(3)", lambda: q.VWMA(3),
     flat_candles([(10.7, 0.9), (9.9, 0.7), (9.1, 0.0), (10.4, 0.0), (10.3, 0.0), (11.0, 0.0)]),
     [(9.1 + 10.4 + 10.3) / 3, (10.4 + 10.3 + 11.0) / 3]),
]


@pytest.mark.parametrize("route, label, make, rows, tail", route_cases(REPRODUCERS))
def test_reproducers(route, label, make, rows, tail):
    got = ROUTES[route](make(), rows)[-len(tail):]
    for g, t in zip(got, tail):
        assert (g is None) if t is None else near(g, t), (got, tail)


def test_volume_weighted_macd_over_windows_without_volume():
    """The MACD line of windows without volume is the difference of the plain
    means of the closes, and the signal line follows it (0.4167, not 10.35)."""
    rows = flat_candles([(10.7, 0.9), (9.9, 0.7), (9.1, 0.0), (10.4, 0.0), (10.3, 0.0), (11.0, 0.0)])
    fast = [None, (10.7 * 0.9 + 9.9 * 0.7) / 1.6, 9.9, (9.1 + 10.4) / 2, (10.4 + 10.3) / 2, (10.3 + 11.0) / 2]
    slow = [None, None, (10.7 * 0.9 + 9.9 * 0.7) / 1.6, (9.9 * 0.7) / 0.7, (9.1 + 10.4 + 10.3) / 3,
            (10.4 + 10.3 + 11.0) / 3]
    macd = [f - s for f, s in zip(fast[2:], slow[2:])]
    signal = [None, (macd[0] + macd[1]) / 2]
    signal.append(2 / 3 * macd[2] + 1 / 3 * signal[1])
    signal.append(2 / 3 * macd[3] + 1 / 3 * signal[2])
    for route in routes_of(lambda: q.VolumeWeightedMacd(2, 3, 2)):
        got = ROUTES[route](q.VolumeWeightedMacd(2, 3, 2), rows)
        assert got[:3] == [None] * 3
        for g, m, s in zip(got[3:], macd[1:], signal[1:]):
            assert near(g[0], m) and near(g[1], s) and near(g[2], m - s), (route, got)


# ---------------------------------------------------------------- tick-grid windows


def volume_oscillator_rows(fast, slow, rows):
    """The stated rows: an average over a window without volume is 0, the
    others the simple average's own (same sums, same bits)."""
    vols = [r[4] for r in rows]
    fa, sa = Sma(fast), Sma(slow)
    fz, sz = zero_windows(fast, vols), zero_windows(slow, vols)
    out = []
    for v, f0, s0 in zip(vols, fz, sz):
        f, b = fa(v), sa(v)
        if b is None:
            out.append(None)
            continue
        f, b = 0.0 if f0 else f, 0.0 if s0 else b
        out.append(0.0 if b == 0.0 else ((f - b) * 100.0) / b)
    return out


def window_stated(n, rows, i, without):
    """The stated answer of the window of n rows ending at row i when it holds
    no volume, else None (the row is checked against update)."""
    w = rows[i - n + 1:i + 1]
    if i + 1 < n or any(r[4] != 0.0 for r in w):
        return None
    return without(w)


def mean_close(w):
    return math.fsum(r[3] for r in w) / len(w)


def vwma_leg(n, rows, i):
    w = rows[i - n + 1:i + 1]
    v = math.fsum(r[4] for r in w)
    return mean_close(w) if v == 0.0 else math.fsum(r[3] * r[4] for r in w) / v


TICK_CASES = [
    # (label, factory, check(rows, got): the rows whose windows hold no volume, each checked)
    ("VolumeOscillator(5, 10)", lambda: q.VolumeOscillator(5, 10), "oscillator", (5, 10)),
    ("VolumeOscillator(2, 7)", lambda: q.VolumeOscillator(2, 7), "oscillator", (2, 7)),
    ("RollingVWAP(10)", lambda: q.RollingVWAP(10), "no value", 10),
    ("RollingVWAP(3)", lambda: q.RollingVWAP(3), "no value", 3),
    ("VWMA(10)", lambda: q.VWMA(10), "mean", 10),
    ("VWMA(4)", lambda: q.VWMA(4), "mean", 4),
    ("VolumeWeightedMacd(3, 8, 4)", lambda: q.VolumeWeightedMacd(3, 8, 4), "macd", (3, 8)),
    ("VolumeWeightedMacd(5, 12, 3)", lambda: q.VolumeWeightedMacd(5, 12, 3), "macd", (5, 12)),
]


def check_volume_windows(kind, params, rows, got):
    checked = 0
    if kind == "oscillator":
        want = volume_oscillator_rows(*params, rows)
        fz = zero_windows(params[0], [r[4] for r in rows])
        for i, (g, w) in enumerate(zip(got, want)):
            assert same(g, w), (i, g, w)
            checked += fz[i] and w is not None
        return checked
    for i, g in enumerate(got):
        if kind == "no value":
            if window_stated(params, rows, i, lambda w: True):
                assert g is None, (i, g)
                checked += 1
        elif kind == "mean":
            m = window_stated(params, rows, i, mean_close)
            if m is not None:
                assert near(g, m), (i, g, m)
                checked += 1
        elif g is not None:  # macd: a leg over a window without volume is the plain mean
            fast, slow = params
            if window_stated(fast, rows, i, lambda w: True):
                want = vwma_leg(fast, rows, i) - vwma_leg(slow, rows, i)
                assert g[0] == pytest.approx(want, abs=1e-9), (i, g, want)
                checked += 1
    return checked


@pytest.mark.parametrize("seed", [1, 2])
@pytest.mark.parametrize("label, make, kind, params", TICK_CASES, ids=[c[0] for c in TICK_CASES])
def test_tick_grid_windows_without_volume(label, make, kind, params, seed):
    rows = zero_volume_candles(seed)
    ref = run_update(make(), rows)
    assert check_volume_windows(kind, params, rows, ref) > 0  # the data holds such windows
    assert_routes_give(make, rows, ref)


# ---------------------------------------------------------------- series: windows of zeros, one-sided deviations


def walk_then(seed, sd, step, n=300, tail=120):
    """A random walk near 100, then a steady move of `step` to 2 * `step` a row
    (a fall for a negative step)."""
    r = random.Random(seed)
    xs, p = [], 100.0
    for _ in range(n):
        p += r.gauss(0.0, sd)
        xs.append(p)
    for _ in range(tail):
        p += step * r.uniform(1.0, 2.0)
        xs.append(p)
    return xs


SERIES_REPRODUCERS = [
    ("DisparityIndex(2)", lambda: q.DisparityIndex(2), [0.1, 0.2, 0.0, 0.0, 0.0], [-100.0, 0.0, 0.0]),
    ("DisparityIndex(3) past a NaN", lambda: q.DisparityIndex(3), [0.3, 0.1, 0.0, math.nan, 0.0, 0.0, 0.0],
     [None, -100.0, 0.0, 0.0]),
    # Every deviation of the last 30 rows is below its average: none above it.
    ("TII() after a steady fall", lambda: q.TII(), walk_then(1, 5.0, -0.01), [0.0]),
    ("TII() after a steady fall s4", lambda: q.TII(), walk_then(4, 1.0, -0.01), [0.0]),
    ("TII(20, 10) after a steady rise", lambda: q.TII(20, 10), walk_then(4, 5.0, 0.01), [100.0]),
]


def sparse_values(seed, n=4000, with_nan=False):
    """Zero on four rows in five, otherwise a three-decimal value of either
    sign (sums of such values leave residues; whole numbers would not)."""
    r = random.Random(seed)
    xs = [0.0 if r.random() < 0.8 else round(r.uniform(-5.0, 5.0), 3) for _ in range(n)]
    if with_nan:  # a non-finite value inside a run of zeros leaves the run whole
        for i in range(5, len(xs), 97):
            xs[i] = math.nan
    return xs


@pytest.mark.parametrize("with_nan", [False, True])
@pytest.mark.parametrize("seed", [1, 2])
@pytest.mark.parametrize("n", [2, 5, 14])
def test_disparity_of_windows_of_zeros(n, seed, with_nan):
    xs = sparse_values(seed, with_nan=with_nan)
    ref = run_update(q.DisparityIndex(n), xs)
    zero = zero_windows(n, xs)
    assert sum(zero) > 0
    for i, (z, v) in enumerate(zip(zero, ref)):
        if z and math.isfinite(xs[i]):
            assert v == 0.0, (i, v)
    assert_routes_give(lambda: q.DisparityIndex(n), xs, ref)


def strictly(step, xs):
    return all((b - a) * step > 0 for a, b in zip(xs, xs[1:]))


BELOW_100 = 100.0 - math.ulp(99.0)


@pytest.mark.parametrize("step, answer", [(-0.01, 0.0), (0.01, 100.0)])
@pytest.mark.parametrize("periods", [(60, 30), (20, 10), (5, 12), (2, 3)])
@pytest.mark.parametrize("seed", range(4))
def test_tii_of_one_sided_deviations(seed, periods, step, answer):
    """Where the average's whole window of every deviation in the window moves
    one way, every deviation lies on one side of its average: the index is 0
    (a fall) or 100 (a rise), not a residue of the other side's sum. (Over a
    rise it is (a * 100) / a of the deviations' sum a, which may round to the
    double below 100.)"""
    sma, dev = periods
    xs = walk_then(seed, 5.0 if seed % 2 else 1.0, step)
    ref = run_update(q.TII(*periods), xs)
    checked = 0
    for i in range(sma + dev, len(xs)):
        if strictly(step, xs[i - sma - dev + 2:i + 1]):
            assert ref[i] == answer or (answer == 100.0 and ref[i] == BELOW_100), (i, ref[i])
            checked += 1
    assert checked > 0
    assert_routes_give(lambda: q.TII(*periods), xs, ref)


# ---------------------------------------------------------------- square roots of a residue


def wide_then_flat(rows, flat_rows=3):
    """Candles (open, high, low, close), then flat ones at the last close."""
    c = rows[-1][3]
    return [r + (1.0,) for r in rows] + [(c, c, c, c, 1.0)] * flat_rows


ROOT_REPRODUCERS = [
    ("UlcerIndex(3) after a rise", lambda: q.UlcerIndex(3),
     [10.8, 9.5, 9.9, 10.2, 10.6, 9.7, 9.8, 9.9, 10.0, 10.1], [0.0]),
    ("RealizedVolatility(3) flat", lambda: q.RealizedVolatility(3), [100.65, 99.54] + [100.19] * 5, [0.0, 0.0]),
    ("ParkinsonVolatility(3) flat", lambda: q.ParkinsonVolatility(3), wide_then_flat(
        [(9.48, 10.46, 8.88, 10.09), (10.25, 10.26, 8.29, 9.13), (9.52, 10.52, 9.0, 9.47),
         (10.67, 11.31, 9.8, 9.95), (10.27, 11.26, 9.53, 10.74)]), [0.0]),
    ("GarmanKlassVolatility(3) flat", lambda: q.GarmanKlassVolatility(3), wide_then_flat(
        [(10.91, 10.97, 10.82, 10.9), (10.67, 11.34, 10.16, 10.47), (10.21, 10.79, 10.05, 10.21),
         (9.86, 10.58, 8.8, 9.79), (10.9, 11.34, 9.82, 10.09)]), [0.0]),
    ("RogersSatchellVolatility(3) flat", lambda: q.RogersSatchellVolatility(3), wide_then_flat(
        [(9.72, 10.38, 9.27, 9.96), (9.82, 10.58, 9.19, 10.32), (9.02, 9.94, 8.88, 9.6),
         (10.49, 11.28, 8.66, 9.62), (9.51, 11.6, 8.84, 10.79)]), [0.0]),
]


@pytest.mark.parametrize("route, label, make, rows, tail", route_cases(SERIES_REPRODUCERS + ROOT_REPRODUCERS))
def test_exact_reproducers(route, label, make, rows, tail):
    got = ROUTES[route](make(), rows)[-len(tail):]
    assert got == tail


def drawdown_free(n, xs):
    """Per row: whether each of the last n values is the highest of its own
    window of n (the Ulcer index's squared drawdowns are all 0)."""
    free, out = [], []
    for i, x in enumerate(xs):
        if i + 1 >= n:
            free.append(x == max(xs[i - n + 1:i + 1]))
        out.append(len(free) >= n and all(free[-n:]))
    return out


def return_free(n, xs):
    """Per row: whether the last n log returns are all 0 (n + 1 equal prices)."""
    return [i >= n and len(set(xs[i - n:i + 1])) == 1 for i in range(len(xs))]


def zero_terms(term, n, rows):
    """Per row: whether the range terms of the last n candles are all 0."""
    zero = [term(*r[:4]) for r in rows]
    return [i + 1 >= n and all(zero[i - n + 1:i + 1]) for i in range(len(rows))]


def parkinson_zero(o, h, low, c):
    return h == low


def garman_klass_zero(o, h, low, c):
    return h == low and c == o


def rogers_satchell_zero(o, h, low, c):
    # log(h / c) * log(h / o) + log(low / c) * log(low / o), each product >= 0
    return (h == c or h == o) and (low == c or low == o)


def tick_prices(seed):
    return tick_grid(seed, 4000)


def with_flat_stretches(seed):
    """Tick-grid prices with flat stretches of 80, 150 and 300 rows laid in,
    so that windows of up to 130 rows meet nothing but zero terms (runs across
    the batch's words of 64 rows and tiles of 128)."""
    xs = tick_grid(seed, 4000)
    out = []
    for i, x in enumerate(xs):
        out.append(x)
        if i % 500 == 250:
            out += [x] * (80, 150, 300)[i // 500 % 3]
    return out


ROOT_CASES = [
    # (label, factory, data(seed), windows without a term per row)
    ("UlcerIndex(3)", lambda: q.UlcerIndex(3), tick_prices, lambda xs: drawdown_free(3, xs)),
    ("UlcerIndex(14)", lambda: q.UlcerIndex(14), tick_prices, lambda xs: drawdown_free(14, xs)),
    ("UlcerIndex(1)", lambda: q.UlcerIndex(1), tick_prices, lambda xs: drawdown_free(1, xs)),
    ("UlcerIndex(64) flat stretches", lambda: q.UlcerIndex(64), with_flat_stretches,
     lambda xs: drawdown_free(64, xs)),
    ("UlcerIndex(70) flat stretches", lambda: q.UlcerIndex(70), with_flat_stretches,
     lambda xs: drawdown_free(70, xs)),
    ("UlcerIndex(130) flat stretches", lambda: q.UlcerIndex(130), with_flat_stretches,
     lambda xs: drawdown_free(130, xs)),
    ("RealizedVolatility(3)", lambda: q.RealizedVolatility(3), tick_prices, lambda xs: return_free(3, xs)),
    ("RealizedVolatility(20)", lambda: q.RealizedVolatility(20), tick_prices, lambda xs: return_free(20, xs)),
    ("ParkinsonVolatility(5)", lambda: q.ParkinsonVolatility(5, 252), zero_volume_candles,
     lambda rows: zero_terms(parkinson_zero, 5, rows)),
    ("GarmanKlassVolatility(5)", lambda: q.GarmanKlassVolatility(5, 252), zero_volume_candles,
     lambda rows: zero_terms(garman_klass_zero, 5, rows)),
    ("RogersSatchellVolatility(5)", lambda: q.RogersSatchellVolatility(5, 252), zero_volume_candles,
     lambda rows: zero_terms(rogers_satchell_zero, 5, rows)),
    ("RogersSatchellVolatility(20)", lambda: q.RogersSatchellVolatility(20, 252), zero_volume_candles,
     lambda rows: zero_terms(rogers_satchell_zero, 20, rows)),
]


@pytest.mark.parametrize("seed", [1, 2])
@pytest.mark.parametrize("label, make, data, empty", ROOT_CASES, ids=[c[0] for c in ROOT_CASES])
def test_tick_grid_windows_without_terms(label, make, data, empty, seed):
    """Every window whose terms are all 0 reads 0.0 (the root of a sum of
    nothing), not the root of the residue the running sum keeps until its
    next re-summation; every route equals repeated update."""
    rows = data(seed)
    ref = run_update(make(), rows)
    marks = empty(rows)
    assert sum(marks) > 0
    for i, (m, v) in enumerate(zip(marks, ref)):
        if m:
            assert v == 0.0, (i, v)
    assert_routes_give(make, rows, ref)
