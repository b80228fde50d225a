"""Flat windows of the standard-deviation and Bollinger windows.

A window whose values are all equal has a standard deviation of exactly 0.0
and bands on the middle. The windows keep sums of deviations from a pivot;
once the values that differ have left, those sums keep their rounding residue
unless the window is rebuilt about its value itself. Each class below reads a
window that turned flat after values that differ: prices on a 0.01 tick grid
that move one tick with probability 0.1 (flat windows are common there), a
random walk with a huge bar and then a flat stretch, and a window of zeros
after one value. On every row whose window is flat, each route (update,
batch, batch_fast) gives exactly the class's flat answer, which is also what
a fresh object fed that window gives: stddev 0.0, upper = middle = lower =
the value, bandwidth 0.0, %b 0.5 (its zero-width rule)."""

import math
import random
from dataclasses import dataclass

import pytest

import quorix as q
from contract import same
from helpers import tick_grid




def spike_then_flat(spike, seed=3, level=100.0):
    """200 rows of a random walk near `level`, one huge row, then 600 rows at `level`."""
    r = random.Random(seed)
    v, out = level, []
    for _ in range(200):
        v += r.gauss(0.0, 1.0)
        out.append(v)
    return out + [spike] + [level] * 600


# (input, window length)
INPUTS = {
    "tick-grid-10": (tick_grid(1), 10),
    "tick-grid-3": (tick_grid(2), 3),
    "tick-grid-20": (tick_grid(3, p=0.05), 20),
    "spike-1e15": (spike_then_flat(1e15), 20),
    "spike-1e6": (spike_then_flat(1e6), 20),
    "spike-down": (spike_then_flat(0.0, level=30_000.0), 14),
    # A standard deviation of 4.3e-6 over a window of zeros.
    "zeros-after-one": ([758.74] + [0.0] * 40, 16),
}


@dataclass
class Case:
    cls: type
    rest: tuple  # constructor arguments after the window length
    flat: object  # the answer for a flat window of value v

    def make(self, n):
        return self.cls(n, *self.rest)


CASES = [
    Case(q.StdDev, (), lambda v: 0.0),
    Case(q.BollingerBands, (), lambda v: (v, v, v, 0.0)),
    Case(q.BollingerBands, (1.5,), lambda v: (v, v, v, 0.0)),
    Case(q.BollingerBandwidth, (), lambda v: 0.0),
    Case(q.PercentB, (), lambda v: 0.5),
    Case(q.DoubleBollinger, (1.0, 2.0), lambda v: (v,) * 5),
]


def rows_of(res):
    return [tuple(r) if type(res).__name__ == "Matrix" else r for r in res]


def routed(obj, route, xs):
    if route == "update":
        return [obj.update(x) for x in xs]
    return rows_of(getattr(obj, route)(xs))


def flat_rows(xs, n):
    return [i for i in range(n - 1, len(xs)) if all(x == xs[i] for x in xs[i + 1 - n: i + 1])]


@pytest.mark.parametrize("name", INPUTS)
@pytest.mark.parametrize("case, route", [pytest.param(c, r, id=f"{c.cls.__name__}{c.rest}-{r}")
                                         for c in CASES for r in ("update", "batch", "batch_fast")
                                         if hasattr(c.cls, r)])
def test_flat_window_reads_flat(case, name, route):
    xs, n = INPUTS[name]
    obj = case.make(n)
    got = routed(obj, route, xs)
    rows = flat_rows(xs, n)
    assert rows
    fresh = {}
    for i in rows:
        want = case.flat(xs[i])
        assert same(got[i], want), (i, got[i], want)
        if xs[i] not in fresh:
            o = case.make(n)
            fresh[xs[i]] = [o.update(x) for x in xs[i + 1 - n: i + 1]][-1]
        assert same(fresh[xs[i]], want)


def test_stddev_after_one_value_then_zeros():
    s = q.StdDev(16)
    assert [s.update(x) for x in [758.74] + [0.0] * 20][17] == 0.0


# The batch routes re-centre a flat window as the step does (its value the
# pivot), bit for bit, the classes that read these windows without a flat
# answer of their own included; the input turns flat at every phase of the
# re-centring rhythm, and a non-finite row shifts it.
ROUTED = [
    (q.StdDev, (10,)),
    (q.StdDev, (3,)),
    (q.StdDev, (300,)),  # a window too long to be re-centred ahead in the batch
    (q.RVIVolatility, (10,)),
    (q.RVIVolatility, (3,)),
    (q.DynamicMomentumIndex, ()),
    (q.BollingerBands, (10,)),
    (q.BollingerBandwidth, (5,)),
    (q.PercentB, (20,)),
    (q.DoubleBollinger, (10, 1.0, 2.0)),
]


@pytest.mark.parametrize("cls, args", ROUTED, ids=lambda v: v.__name__ if isinstance(v, type) else str(v))
def test_batch_equals_update_on_tick_grid(cls, args):
    xs = tick_grid(4, n=4000) + [math.nan] + tick_grid(5, n=1000)
    o = cls(*args)
    want = [o.update(x) for x in xs]
    got = rows_of(cls(*args).batch(xs))
    for i, (w, g) in enumerate(zip(want, got)):
        assert same((math.nan,) * len(g) if w is None and isinstance(g, tuple) else
                    (math.nan if w is None else w), g), (i, w, g)


def flat_candles(level, rows):
    return [(level, level, level, level, 1000.0, 0)] * rows


def walk_candles(seed, rows=200, level=100.0):
    r = random.Random(seed)
    v, out = level, []
    for _ in range(rows):
        v += r.gauss(0.0, 1.0)
        out.append((v, v + 1.3, v - 1.1, v + 0.2, 1000.0, 0))
    return out


KASE_INPUTS = {
    "spike-high": walk_candles(1) + [(100.0, 1e15, 99.0, 100.0, 1000.0, 0)] + flat_candles(100.0, 300),
    "spike-all": walk_candles(2) + [(1e15, 1e15, 1e15, 1e15, 1000.0, 0)] + flat_candles(100.0, 300),
    "walk": walk_candles(3) + flat_candles(100.0, 300),
}


@pytest.mark.parametrize("period, dev", [(30, 1.0), (5, 2.5)])
@pytest.mark.parametrize("name", KASE_INPUTS)
def test_kase_devstop_on_a_window_of_zero_ranges(name, period, dev):
    """Candles with high = low = close = 100 give two-bar ranges of 0: once the
    window holds only those, the offset (mean range plus `dev` deviations) is
    exactly 0 and the stop sits on 100.0 on either side, as it does for a
    fresh object fed those candles."""
    cs = KASE_INPUTS[name]
    o = q.KaseDevStop(period, dev)
    got = [o.update(c) for c in cs]
    batch = rows_of(q.KaseDevStop(period, dev).batch(*(list(col) for col in zip(*[c[1:4] for c in cs]))))
    flat_from = next(i for i in range(len(cs)) if all(c == cs[-1] for c in cs[i:])) + period + 1
    fresh = q.KaseDevStop(period, dev)
    want = [fresh.update(c) for c in cs[-(period + 1):]][-1]
    assert want[0] == 100.0
    for i in range(flat_from, len(cs)):
        assert got[i][0] == 100.0, (i, got[i])
        assert same(tuple(batch[i]), got[i])
