"""SMA: the worked examples, re-summation points and both batch paths."""

import math
import random

import pytest

import quorix as q
from contract import same


def exact_mean(window):
    s = -0.0
    for x in window:
        s += x
    return s / len(window)


def reference(period, xs):
    """Straight from the rules: running sum, exact re-sum every 16*period accepted updates."""
    ring, head, filled, total, since, out = [0.0] * period, 0, 0, 0.0, 0, []
    for x in xs:
        if not math.isfinite(x):
            out.append(None)
            continue
        if filled == period:
            old = ring[head]
            ring[head] = x
            total = x + (total - old)
        else:
            ring[head] = x
            total = total + x
            filled += 1
        head = (head + 1) % period
        since += 1
        if since >= 16 * period:
            total = sum_from_neg_zero(ring[head:] + ring[:head])
            since = 0
        out.append(total / period if filled == period else None)
    return out


def sum_from_neg_zero(values):
    s = -0.0
    for v in values:
        s += v
    return s


def noisy(n, seed=3):
    rnd = random.Random(seed)
    return [rnd.uniform(-1e6, 1e6) * rnd.choice([1e-9, 1.0, 1e3]) for _ in range(n)]


def test_worked_examples():
    s = q.SMA(3)
    assert [s.update(x) for x in (1, 2, 3, 4)] == [None, None, 2.0, 3.0]
    s2 = q.SMA(2)
    assert list(s2.batch([1, 2, 3, 4]))[1:] == [1.5, 2.5, 3.5]
    assert s2.update(5) == 4.5
    assert q.SMA(16777216).period == 16777216


@pytest.mark.parametrize("period", [1, 3, 7])
def test_updates_and_batch_follow_the_rules_across_resummation(period):
    for n in (16 * period - 1, 16 * period, 16 * period + 1, 40 * period + 3):
        xs = noisy(n)
        ref = reference(period, xs)
        s = q.SMA(period)
        assert all(same(a, b) for a, b in zip([s.update(x) for x in xs], ref))
        b = q.SMA(period).batch(xs)
        assert all(same(x, math.nan if r is None else r) or (r is None and math.isnan(x)) for x, r in zip(b, ref))


def test_nan_does_not_move_the_resummation_point():
    xs = noisy(60)
    with_nan = xs[:20] + [math.nan] + xs[20:]
    a, b = q.SMA(3), q.SMA(3)
    ua = [a.update(x) for x in xs]
    ub = [b.update(x) for x in with_nan]
    assert ub[20] is None
    assert all(same(x, y) for x, y in zip(ua, ub[:20] + ub[21:]))


def test_period_one_returns_each_value():
    s = q.SMA(1)
    assert [s.update(x) for x in (5.0, -2.5, 0.0)] == [5.0, -2.5, 0.0]


def test_fast_batch_falls_back_to_exact():
    xs = noisy(200)
    cases = [
        (xs[:4], 5),  # shorter than the period
        (xs[:599] + [math.nan] + xs[600:], 5),
        (xs[:10] + [1.0000000000000002e100] + xs[10:], 5),
    ]
    for data, p in cases:
        assert all(same(a, b) for a, b in zip(q.SMA(p).batch_fast(data), q.SMA(p).batch(data)))
    warm_a, warm_b = q.SMA(5), q.SMA(5)
    warm_a.update(1.0)
    warm_b.update(1.0)
    assert all(same(a, b) for a, b in zip(warm_a.batch_fast(xs), warm_b.batch(xs)))


def test_fast_batch_within_tolerance_and_state_rebuilt():
    xs = [1e100, -1e100] * 50 + noisy(2000)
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
