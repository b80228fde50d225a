"""Vector kernels after a huge value has left the window.

A kernel carries its window sums from row to row and starts again from exact
sums only now and then. While a value a quadrillion times the others is in the
window, every other term is rounded to its precision; when it leaves, the
carried sums keep a residue far larger than what the window now holds. The
kernel must start again from exact sums there: one window after the last huge
value, `batch_fast` reads what a fresh object fed only that window reads.
"""

import math
import random

import numpy as np
import pytest

import quorix as q
from contract import as_rows, walk

SPIKES = (700, 701, 1500, 2100)


def spiked(n=3000, spikes=SPIKES, seed=3, scale=1e15):
    """A 100-level random walk with a few values multiplied by `scale`."""
    xs = walk(n, seed, places=4, floor=1.0)
    for i in spikes:
        xs[i] *= scale
    return xs


def cells(row):
    return (row,) if isinstance(row, float) else tuple(row)


def fresh_row(make, window_values):
    return cells(as_rows(make().batch(window_values))[-1])


# (class, args, window, input, bound): `bound` is the largest difference
# allowed, relative to max(1, |want|), between batch_fast one window past the
# last spike (and at later rows) and a fresh object fed that window.
CASES = [
    (q.Skewness, (3,), 3, spiked(), 1e-9),
    (q.Skewness, (15,), 15, spiked(), 1e-9),
    (q.Skewness, (16,), 16, spiked(), 1e-9),
    (q.Skewness, (48,), 48, spiked(), 1e-9),
    (q.Skewness, (64,), 64, spiked(), 1e-9),
    (q.Skewness, (200,), 200, spiked(), 1e-9),
    (q.Skewness, (64,), 64, spiked(spikes=SPIKES + (2934,)), 1e-9),
    (q.Skewness, (20,), 20, spiked(spikes=(900, 905, 1333), scale=-1e15), 1e-9),
    (q.BollingerBands, (), 20, spiked(), 1e-12),
    (q.BollingerBands, (7, 1.5), 7, spiked(), 1e-12),
    (q.BollingerBands, (64, 2.0), 64, spiked(), 1e-12),
    (q.BollingerBands, (200, 1.0), 200, spiked(spikes=SPIKES + (2700,)), 1e-12),
    (q.BollingerBands, (1, 0.5), 1, spiked(), 1e-12),
    (q.WMA, (20,), 20, spiked(), 1e-9),
    (q.WMA, (7,), 7, spiked(spikes=(900, 905, 1333), scale=-1e15), 1e-9),
    (q.HMA, (16,), 19, spiked(), 1e-9),
    (q.HMA, (2,), 2, spiked(spikes=SPIKES + (2996,)), 1e-9),
]


@pytest.mark.parametrize("cls, args, window, xs, bound", CASES,
                         ids=[f"{c.__name__}{a}-{i}" for i, (c, a, *_) in enumerate(CASES)])
def test_fast_kernel_recovers_one_window_after_the_last_spike(cls, args, window, xs, bound):
    make = lambda: cls(*args)  # noqa: E731
    last = max(i for i, x in enumerate(xs) if abs(x) > 1e12)
    first_clean = last + window + 1
    fast = as_rows(make().batch_fast(xs))
    for r in sorted({first_clean, first_clean + 1, (first_clean + len(xs)) // 2, len(xs) - 1} - {len(xs)}):
        want = fresh_row(make, xs[r - window + 1 : r + 1])
        got = cells(fast[r])
        for g, w in zip(got, want):
            assert abs(g - w) <= bound * max(1.0, abs(w)), f"row {r}: {got} != {want}"


@pytest.mark.parametrize("cls", [q.SMA, q.WMA])
def test_period_one_fast_batch_returns_its_input(cls):
    xs = spiked()
    out = cls(1).batch_fast(xs)
    assert list(out) == xs
    assert out[702] == xs[702]


def test_spike_alone_at_the_start_and_the_end():
    # A huge first value leaves with the first window's successor; a huge last
    # value never leaves. Neither may disturb the other rows.
    xs = spiked(400, spikes=(0, 399))
    for cls, args, window in ((q.Skewness, (20,), 20), (q.BollingerBands, (20, 2.0), 20)):
        fast = as_rows(cls(*args).batch_fast(xs))
        for r in (window, window + 1, 398):
            want = fresh_row(lambda: cls(*args), xs[r - window + 1 : r + 1])
            for g, w in zip(cells(fast[r]), want):
                assert abs(g - w) <= 1e-9 * max(1.0, abs(w)), (cls, r)
        assert all(math.isfinite(v) for v in cells(fast[399]))


# ---------------------------------------------------------------- the Pearson kernel

# The correlation kernel carries five sums of two series; a huge value of
# either series leaving starts a block afresh. (class, args, window, which
# series is spiked)
PAIR_CASES = [
    (q.PearsonCorrelation, (), 20, 0),
    (q.PearsonCorrelation, (16,), 16, 1),
    (q.PearsonCorrelation, (5,), 5, 0),
    (q.PearsonCorrelation, (64,), 64, 1),
]


@pytest.mark.parametrize("cls, args, window, spiked_series", PAIR_CASES,
                         ids=[f"{c.__name__}{a}-{k}" for c, a, _, k in PAIR_CASES])
def test_pair_kernel_recovers_one_window_after_the_last_spike(cls, args, window, spiked_series):
    cols = [walk(3000, 9, places=4, floor=1.0)]
    cols.insert(spiked_series, spiked())
    make = lambda: cls(*args)  # noqa: E731
    fast = as_rows(make().batch_fast(*cols))
    first_clean = SPIKES[-1] + window + 1
    for at in (first_clean, first_clean + 1, len(cols[0]) - 1):
        want = cells(as_rows(make().batch(*[c[at - window + 1 : at + 1] for c in cols]))[-1])
        for g, w in zip(cells(fast[at]), want):
            assert abs(g - w) <= 1e-9 * max(1.0, abs(w)), f"row {at}: {fast[at]} != {want}"


# ---------------------------------------------------------------- residue against spread

# A kernel's sums carry the rounding of every term that entered and left
# since they were last taken afresh. A window whose own spread has shrunk far
# below those terms (a bad print gone from a tick walk, a level that fell by
# orders of magnitude, a run of close values after larger steps) reads that
# residue amplified, although no value leaving dwarfs it: the kernel starts
# again from exact sums at such a row, and every row stays within the row's
# tolerance (tol times the input's magnitude) of the exact route.

def tick_pair(place, value):
    """Two tick walks about 12,345.67 (the second rounded to 3 places), the
    first with one bad print."""
    r = random.Random(1)
    t = u = 1234567
    x, y = [], []
    for _ in range(300):
        t += r.choice((-1, 0, 0, 1))
        u += r.choice((-1, 0, 0, 1))
        x.append(t / 100)
        y.append(round((t + u) / 400, 3))
    x[place] = value
    return x, y


def log_walk(n, seed, step):
    rnd = random.Random(seed)
    lp, out = math.log(100.0), []
    for _ in range(n):
        lp += rnd.gauss(0.0, step)
        out.append(math.exp(lp))
    return out


def zero_prints():
    """A 1 % walk about 100 where one price in twenty is a zero print."""
    rng = np.random.default_rng(5)
    x = 100 * np.exp(np.cumsum(rng.normal(0, 0.01, 1025)))
    x[rng.random(1025) < 0.05] = 0.0
    return [float(v) for v in x]


def largest_gap(fast, want):
    gap, at = 0.0, None
    for i, (f, w) in enumerate(zip(fast, want)):
        for a, b in zip(cells(f), cells(w)):
            if not (math.isnan(a) and math.isnan(b)) and not abs(a - b) <= gap:
                gap, at = abs(a - b), i
    return gap, at


@pytest.mark.parametrize("value", [0.0, 1.0])
def test_pair_kernel_after_a_low_print_in_a_tick_walk(value):
    # The print's square stays in the sums of x; the windows after it hold
    # ticks of 0.01. Every place of the print in the first blocks.
    for place in range(120):
        x, y = tick_pair(place, value)
        fast = q.PearsonCorrelation(16).batch_fast(x, y)
        gap, at = largest_gap(fast, q.PearsonCorrelation(16).batch(x, y))
        assert gap <= 1e-9 * max(abs(v) for v in x), (place, at, gap)


def test_bands_kernel_on_a_walk_falling_through_orders_of_magnitude():
    xs = log_walk(30000, 3, 0.08)
    fast = as_rows(q.BollingerBands(511, 2.0).batch_fast(xs))
    exact = as_rows(q.BollingerBands(511, 2.0).batch(xs))
    gap, at = largest_gap(fast, exact)
    assert gap <= 1e-9 * max(xs), (at, gap)
    # The rows the residue had flattened, against the exact deviation itself.
    for r in range(15200, 15400):
        assert abs(fast[r][3] - exact[r][3]) <= 1e-6 * exact[r][3], r


@pytest.mark.parametrize("period, xs", [(20, zero_prints()), (3, log_walk(3000, 2, 0.001))],
                         ids=["zero prints", "0.1 % walk"])
def test_skewness_kernel_within_its_tolerance_where_the_variance_narrows(period, xs):
    fast = q.Skewness(period).batch_fast(xs)
    tol = 1e-12 * max(xs)
    for r in range(period - 1, len(xs)):
        fresh = q.Skewness(period)
        for v in xs[r + 1 - period : r + 1]:
            want = fresh.update(v)
        assert abs(fast[r] - want) <= tol, (r, fast[r], want)


@pytest.mark.parametrize("period", [3, 7, 20, 64])
def test_bands_kernel_deviation_on_a_steady_fall(period):
    # The level falls a hundredth a step under 8 % steps: the sums owe
    # exact pivots in stretch after stretch, wherever those fall among the
    # stretches the kernel tests together, and every row's deviation keeps
    # to the exact one.
    rnd = random.Random(period)
    lp, xs = math.log(1e6), []
    for _ in range(6000):
        lp += rnd.gauss(-0.01, 0.08)
        xs.append(math.exp(lp))
    fast = as_rows(q.BollingerBands(period, 2.0).batch_fast(xs))
    exact = as_rows(q.BollingerBands(period, 2.0).batch(xs))
    assert fast != exact  # the kernel's own rows
    for r in range(period - 1, len(xs)):
        assert abs(fast[r][3] - exact[r][3]) <= 1e-6 * exact[r][3], (r, fast[r][3], exact[r][3])
