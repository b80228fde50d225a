"""SMA: the worked examples, re-summation points and the rules of the fast batch."""

import math

import pytest

import quorix as q
from contract import assert_rows, noisy, update_rows, walk
from helpers import Sma


def sma_noisy(n):
    return noisy(n, spread=1e6, scales=(1e-9, 1.0, 1e3))


def exact_mean(window):
    s = -0.0
    for x in window:
        s += x
    return s / len(window)


def test_worked_examples():
    assert update_rows(q.SMA(3), [1, 2, 3, 4]) == [None, None, 2.0, 3.0]
    s2 = q.SMA(2)
    assert list(s2.batch([1, 2, 3, 4]))[1:] == [1.5, 2.5, 3.5]
    assert s2.update(5) == 4.5
    assert update_rows(q.SMA(1), [5.0, -2.5, 0.0]) == [5.0, -2.5, 0.0]


@pytest.mark.parametrize("period", [1, 3, 7])
def test_updates_and_batch_follow_the_rules_across_resummation(period):
    # The running sum is re-summed exactly every 16 * period accepted updates.
    for n in (16 * period - 1, 16 * period, 16 * period + 1, 40 * period + 3):
        xs = sma_noisy(n)
        ref = Sma(period)
        want = [ref(x) for x in xs]
        assert_rows(update_rows(q.SMA(period), xs), want)
        assert_rows(q.SMA(period).batch(xs), want)


def test_nan_does_not_move_the_resummation_point():
    xs = sma_noisy(60)
    with_nan = xs[:20] + [math.nan] + xs[20:]
    ua = update_rows(q.SMA(3), xs)
    ub = update_rows(q.SMA(3), with_nan)
    assert ub[20] is None
    assert_rows(ub[:20] + ub[21:], ua)


def test_fast_batch_within_tolerance_and_state_rebuilt():
    xs = [1e100, -1e100] * 50 + sma_noisy(2000)
    p = 7
    fast, exact = q.SMA(p), q.SMA(p)
    f, e = fast.batch_fast(xs), exact.batch(xs)
    assert all(math.isnan(v) for v in f[: p - 1])
    # The running sum of a lap moves by differences: its error scales with the
    # largest value seen since the lap's exact start.
    for i in range(p - 1, len(xs)):
        lap_start = p - 1 + (i - (p - 1)) // (16 * p) * (16 * p)
        seen = xs[lap_start - p + 1 : i + 1]
        assert abs(f[i] - e[i]) <= 1e-14 * max(abs(v) for v in seen) * p
    assert fast.value == exact_mean(xs[-p:])
    assert fast.update(3.0) == pytest.approx(exact_mean(xs[-p + 1 :] + [3.0]), rel=1e-12, abs=1e-9)


def test_fast_batch_of_exactly_one_window():
    s = q.SMA(4)
    out = s.batch_fast([1.0, 2.0, 3.0, 4.0])
    assert all(math.isnan(v) for v in out[:3]) and out[3] == 2.5
    assert s.is_ready() and s.value == 2.5
    assert s.update(5.0) == 3.5


# A bad print among prices: the running sum keeps its rounding residue while
# it is in the window, and must not once it has left. (class, arguments, the
# inputs a fresh object needs for a row's value)
PRINT_CASES = [
    (q.SMA, (50,), 50),
    (q.SMA, (3,), 3),
    (q.TRIMA, (9,), 9),
    (q.TRIMA, (50,), 50),
    (q.DPO, (20,), 20),
]


@pytest.mark.parametrize("cls, args, window", PRINT_CASES, ids=[f"{c.__name__}{a}" for c, a, _ in PRINT_CASES])
@pytest.mark.parametrize("level", [100.21, 100.42])
def test_value_returns_from_the_row_a_print_has_left(cls, args, window, level):
    # SMA(50) over a flat 100.21 read 100.2242 from 51 to 768 rows after a
    # print of 1.72e15: the re-summation every 16 periods was the first to
    # drop its residue.
    at, n = 60, 60 + 20 * window
    xs = [level] * n
    xs[at] = 1.72e15
    fresh = cls(*args)
    want = fresh.batch([level] * window)[-1]
    split = cls(*args)
    routes = {
        "update": update_rows(cls(*args), xs),
        "batch": list(cls(*args).batch(xs)),
        "batch in two": list(split.batch(xs[:at + 3])) + list(split.batch(xs[at + 3:])),
    }
    if hasattr(cls, "batch_fast"):
        routes["batch_fast"] = list(cls(*args).batch_fast(xs))
    for route, got in routes.items():
        bad = [(i, got[i]) for i in range(at + window, n) if not abs(got[i] - want) <= 1e-12 * level]
        assert bad == [], (route, bad[:3])


# Batch runs blocks of one-signed values within a ratio of 1024 (a price, a
# volume) without the per-row test and checks the block afterwards; a block
# that breaks that, or whose sum went non-finite, is run again with the test.
# Values that cross zero (a rate, a candle's body) take the test eight rows at
# a time against one value all eight windows keep. Each bad value below is put
# at rows that fall mid-block, at a block's edges (2048 rows) and just before a
# re-summation (every 16 periods). Qstick's batch sums the bodies close - open
# by the same route, so with opens of 0.0 it must read the same.
QUIET_BREAKERS = [math.nan, math.inf, -math.inf, 1e200, 1.7e15, 2e5, 0.0, 1e-300, -100.0]


@pytest.mark.parametrize("period", [5, 9, 20, 300])
@pytest.mark.parametrize("shape", ["price", "negative", "crossing"])
def test_batch_blocks_without_the_test_match_the_step(period, shape):
    n = 3 * 2048 + 777
    level = {"price": 100.42, "negative": -49.9, "crossing": 100.42}[shape]
    base = walk(n, 5, start=level, step=abs(level) * 1e-3)
    if shape == "crossing":
        base = [v - level for v in base]
    rows = sorted(r for r in {1000, 2047, 2048, 2049, 4095 - period, 4096 + period - 1,
                              period + 16 * period * 5 - 1, period + 16 * period * 9} if r < n)
    zeros = [0.0] * n
    for bad in QUIET_BREAKERS:
        for at in rows:
            xs = list(base)
            xs[at] = bad if bad != -100.0 else -level
            want = update_rows(q.SMA(period), xs)
            assert_rows(q.SMA(period).batch(xs), want)
            if math.isfinite(bad):
                assert_rows(q.Qstick(period).batch(zeros, xs), want)
    # A walk that drifts past the ratio within a block, and one that is fine.
    drift = [level * 1.003 ** i for i in range(n)]
    for xs in (drift, base):
        assert_rows(q.SMA(period).batch(xs), update_rows(q.SMA(period), xs))
