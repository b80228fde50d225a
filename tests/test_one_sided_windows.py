"""Windows with nothing on one side, and a band that rounds to no width.

`UpsidePotentialRatio` sums the squares of the values below `mar` and the
distances of those above it, and `GainToPainRatio` the magnitudes of the
losses: running sums of terms from one side only, never re-summed for
ordinary input. Once the last such term has
left, the window still holds values on the other side and nothing dwarfs them,
so the running sum keeps the residue of the terms that left: a window without
a value below `mar` (without a loss) read the upside (the net sum) over that
residue, 1e7 to 1e17, where the stated answer is 0.0. Illiquid returns (a
price on a 0.01 grid that moves on one row in ten) meet such windows all the
time.

`SpreadBollingerBands`: spreads that differ only in their last bits give a
band width w other than 0 whose middle + w and middle - w round to one double;
percent_b divided by that zero width (inf or NaN). Two instruments on one tick
grid moving together give such spreads (100.43 - 49.91 against 100.42 - 49.90).
"""

import math
import random

import pytest

import quorix as q
from contract import same
from helpers import tick_grid


def routes(cls):
    """The routes of a single-series class: name -> (object, xs) -> outputs."""
    out = {
        "update": lambda o, xs: [o.update(x) for x in xs],
        "batch": lambda o, xs: [None if math.isnan(v) else v for v in o.batch(xs)],
    }
    if hasattr(cls, "batch_fast"):
        out["batch_fast"] = lambda o, xs: [None if math.isnan(v) else v for v in o.batch_fast(xs)]
    return out


def mixed_returns(seed, n):
    r = random.Random(seed)
    return [r.gauss(0.0, 0.01) for _ in range(n)]


def returns_of(prices):
    return [b / a - 1.0 for a, b in zip(prices, prices[1:])]


REPRODUCERS = [
    # (label, factory, inputs, the last outputs expected)
    ("upside after the downside left", lambda: q.UpsidePotentialRatio(2),
     [-0.03, -0.03, -0.01, 0.01, 0.01], [0.0]),
    ("upside over mar 100", lambda: q.UpsidePotentialRatio(2, 100.0),
     [99.99, 99.98, 99.98, 100.02, 100.02, 100.02], [0.0, 0.0]),
    ("upside after the upside left", lambda: q.UpsidePotentialRatio(2),
     [0.077, 0.149, -0.01, -0.02, -0.01], [0.0, 0.0]),
    ("gain to pain after the losses left", lambda: q.GainToPainRatio(2),
     [-0.1, -0.2, 0.01, 0.01, 0.01], [0.0, 0.0]),
    ("gain to pain, 12 gains after mixed returns", lambda: q.GainToPainRatio(12),
     mixed_returns(0, 200) + [0.01] * 12, [0.0]),
    ("gain to pain, a window of zeros", lambda: q.GainToPainRatio(2),
     [-0.1, -0.2, 0.0, 0.0, 0.0], [0.0, 0.0]),
]


@pytest.mark.parametrize("route", ["update", "batch", "batch_fast"])
@pytest.mark.parametrize("label, make, xs, tail", REPRODUCERS, ids=[r[0] for r in REPRODUCERS])
def test_reproducers(label, make, xs, tail, route):
    got = routes(type(make()))[route](make(), xs)
    assert got[-len(tail):] == tail


def one_sided_cases():
    """(label, factory, inputs, is a value on the counted side) on tick-grid data."""
    for seed in (2, 10):  # walks that cross 100.0 often
        prices = tick_grid(seed, n=4000)
        rets = returns_of(prices)
        yield f"upside 20 returns s{seed}", lambda: q.UpsidePotentialRatio(20), rets, lambda v: v < 0.0
        yield f"upside 9 mar 100 s{seed}", lambda: q.UpsidePotentialRatio(9, 100.0), prices, lambda v: v < 100.0
        yield f"upside 9 mar 100 above s{seed}", lambda: q.UpsidePotentialRatio(9, 100.0), prices, lambda v: v > 100.0
        yield f"gain to pain 12 s{seed}", lambda: q.GainToPainRatio(12), rets, lambda v: v < 0.0
        yield f"gain to pain 30 s{seed}", lambda: q.GainToPainRatio(30), rets, lambda v: v < 0.0


ONE_SIDED = list(one_sided_cases())


@pytest.mark.parametrize("route", ["update", "batch", "batch_fast"])
@pytest.mark.parametrize("label, make, xs, counted", ONE_SIDED, ids=[c[0] for c in ONE_SIDED])
def test_tick_grid_windows_without_the_side(label, make, xs, counted, route):
    """Every full window without a value on the counted side reads 0.0; every
    other one reads what repeated update reads."""
    o = make()
    n = o.period
    got = routes(type(o))[route](o, xs)
    ref = routes(type(o))["update"](make(), xs)
    empty = 0
    for i in range(n - 1, len(xs)):
        if not any(counted(v) for v in xs[i - n + 1:i + 1]):
            empty += 1
            assert same(got[i], 0.0), (i, got[i])
        else:
            assert same(got[i], ref[i]), i
    assert empty > 0  # the data holds such windows


def test_fresh_object_agrees_after_the_side_left():
    """Past a window without losses, the ratio is a fresh object's for the same
    window, to rounding (the totals keep their history's residue)."""
    xs = mixed_returns(5, 300) + [0.01, 0.02, 0.0] * 8 + mixed_returns(6, 40)
    for make in (lambda: q.GainToPainRatio(12), lambda: q.UpsidePotentialRatio(12, 0.001)):
        o = make()
        got = [o.update(x) for x in xs]
        for i in range(300, len(xs)):
            fresh = make().batch(xs[i - 11:i + 1])[-1]
            assert got[i] == pytest.approx(fresh, rel=1e-9, abs=1e-12), i


# ---------------------------------------------------------------- SpreadBollingerBands


def together(seed, n=20_000, p=0.1):
    """Two prices on one 0.01 grid that move together, about 50.52 apart."""
    r = random.Random(seed)
    a_ticks, a, b = 10_042, [], []
    for _ in range(n):
        if r.random() < p:
            a_ticks += r.choice((-1, 1))
        a.append(a_ticks / 100.0)
        b.append((a_ticks - 5_052) / 100.0)
    return a, b


def spread_rows(route, a, b, period=20, num_std=2.0):
    o = q.SpreadBollingerBands(period, num_std)
    if route == "update":
        return [o.update(x, y) for x, y in zip(a, b)]
    return [None if math.isnan(r[0]) else tuple(r) for r in o.batch(a, b)]


def test_spread_band_reproducer():
    m = q.SpreadBollingerBands(20, 2.0).batch([100.42] * 19 + [100.43], [49.9] * 19 + [49.91])
    assert tuple(m[19]) == (50.52, 50.52, 50.52, 0.5)


@pytest.mark.parametrize("route", ["update", "batch"])
@pytest.mark.parametrize("seed", [1, 2])
def test_spread_band_without_width(seed, route):
    """percent_b is finite on every row: 0.5 on a band whose upper and lower
    bands are one double, the position in the band on every other."""
    a, b = together(seed)
    rows = spread_rows(route, a, b)
    narrow = 0
    for x, y, row in zip(a, b, rows):
        if row is None:
            continue
        middle, upper, lower, pb = row
        assert math.isfinite(pb)
        if upper == lower:
            narrow += 1
            assert pb == 0.5
        else:
            assert same(pb, ((x - y) - lower) / (upper - lower))
    assert narrow > 0  # the data holds such bands


@pytest.mark.parametrize("seed", range(6))
@pytest.mark.parametrize("period", [1, 2, 12, 40])
def test_gain_to_pain_batch_is_the_step(seed, period):
    """The batch keeps its totals and count of losses apart from the state:
    split anywhere, through huge values the guard re-sums, non-finite rows and
    windows of gains alone, it gives repeated update's bits and state."""
    r = random.Random(seed)
    xs = mixed_returns(seed, 300)
    for _ in range(4):
        xs[r.randrange(len(xs))] = r.choice([1e300, -1e300, -1e15, 1e15, math.nan, math.inf, 0.0])
    xs += [0.01] * 50 + mixed_returns(seed + 10, 60)
    o = q.GainToPainRatio(period)
    want = [o.update(x) for x in xs] + [o.update(-0.02)]
    cut = r.randrange(len(xs))
    b = q.GainToPainRatio(period)
    got = list(b.batch(xs[:cut])) + list(b.batch_fast(xs[cut:])) + [b.update(-0.02)]
    assert all(same(w, None if math.isnan(g) else g) for w, g in zip(want, got))
