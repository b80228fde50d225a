"""Two-series classes over a flat window.

A class over two series states its answer for a window in which one series
(or the spread, or the changes) holds the same value throughout: a beta of 0.0
for a constant benchmark, a correlation and a covariance of 0.0, a Treynor
ratio of 0.0, an alpha equal to the asset's mean less `risk_free`, bands that
close on a constant spread. Running sums about a pivot reach that answer only
when they are exactly 0 there: after values that differ have left the window,
the sums keep their rounding residue, and a ratio of two residues is anything
(a correlation of -1, a beta of -1.36). Each class below is fed prices on a
tick grid (most rows repeat the previous price), a flat stretch after a huge
pair, such a stretch in one series while the other moves, and levels of a few
tenths held for a few rows each; at every row
whose window is flat the value is the stated answer, and it is what a fresh
object fed only that window gives, through update, batch and batch_fast."""

import math
import random
from dataclasses import dataclass

import pytest

import quorix as q
from contract import PAIR_AB, PAIR_ASSET, PAIR_XY, Row, as_rows, column_data, same, update_rows
from helpers import tick_grid

N = 2500




def gauss_walk(seed, n, level=100.0):
    r = random.Random(seed)
    v, out = level, []
    for _ in range(n):
        v *= math.exp(r.gauss(0.0, 0.01))
        out.append(v)
    return out


def spike_then_flat():
    """Walks, a huge pair, then both series flat; again with the second
    series spiking alone; then a stretch where only the second is flat."""
    a, b = gauss_walk(1, 300), gauss_walk(2, 300, 50.0)
    a += [1e15] + [a[-1]] * 80 + gauss_walk(3, 200)
    b += [1e15] + [b[-1]] * 80 + gauss_walk(4, 200, 50.0)
    a += gauss_walk(5, 200)
    b += [4e14] + [b[-1]] * 199
    return list(zip(a, b))


def held_levels(seed, n=N):
    """Levels held for 1 to 15 rows each, drawn from a few tenths: n equal
    tenths, summed and divided, often do not give the tenth back."""
    r = random.Random(seed)
    out = []
    while len(out) < n:
        out += [r.choice((0.1, 0.3, 0.7, 1.1, 2.9))] * r.randint(1, 15)
    return out[:n]


def returns(xs):
    return [y / x - 1.0 for x, y in zip(xs, xs[1:])]


TICK = list(zip(tick_grid(11, N, 0.1), tick_grid(12, N, 0.08)))
TICK_RETURNS = list(zip(returns([a for a, _ in TICK]), returns([b for _, b in TICK])))
SPIKE = spike_then_flat()
SPIKE_RETURNS = list(zip(returns([a for a, _ in SPIKE]), returns([b for _, b in SPIKE])))

LEVELS = list(zip(held_levels(21), held_levels(22)))
LEVEL_RETURNS = list(zip(returns([a for a, _ in LEVELS]), returns([b for _, b in LEVELS])))

# Prices for the classes of prices, returns for those of returns.
PRICES = {"tick": TICK, "spike": SPIKE, "levels": LEVELS}
RETURNS = {"tick": TICK_RETURNS, "spike": SPIKE_RETURNS, "levels": LEVEL_RETURNS}


def flat(vs):
    return all(v == vs[0] for v in vs)


def firsts(w):
    return [x for x, _ in w]


def seconds(w):
    return [y for _, y in w]


def changes(vs):
    return [y - x for x, y in zip(vs, vs[1:])]


def spreads(w):
    return [x - y for x, y in w]


def mean(vs):
    return math.fsum(vs) / len(vs)


def either_flat(w):
    return flat(firsts(w)) or flat(seconds(w))


def either_changes_flat(w):
    return flat(changes(firsts(w))) or flat(changes(seconds(w)))


def zero(w):
    return 0.0


@dataclass(frozen=True)
class Case:
    row: Row
    inputs: dict  # name -> pairs
    flat: object  # f(window pairs): whether the window is flat for the class
    answer: object  # f(window pairs): the stated value there
    exact: bool = True  # the answer bit for bit; else to 1e-9 relative (a mean)

    @property
    def id(self):
        return f"{self.row.cls.__name__}{self.row.args}"


def spread_bands(w):
    s = spreads(w)[-1]
    return (s, s, s, 0.5)


CASES = [
    Case(Row(q.PearsonCorrelation, (10,), kind=PAIR_XY), PRICES, either_flat, zero),
    Case(Row(q.PearsonCorrelation, (2,), kind=PAIR_XY), PRICES, either_flat, zero),
    Case(Row(q.PearsonCorrelation, (3,), kind=PAIR_XY), PRICES, either_flat, zero),
    Case(Row(q.PearsonCorrelation, (20,), kind=PAIR_XY), PRICES, either_flat, zero),
    Case(Row(q.RollingCorrelation, (10,), kind=PAIR_AB), PRICES, either_changes_flat, zero),
    Case(Row(q.RollingCovariance, (10,), kind=PAIR_AB), PRICES, either_changes_flat, zero),
    Case(Row(q.RollingCovariance, (2,), kind=PAIR_AB), PRICES, either_changes_flat, zero),
    Case(Row(q.Beta, (10,), kind=PAIR_ASSET), RETURNS, lambda w: flat(seconds(w)), zero),
    Case(Row(q.Beta, (10,), kind=PAIR_ASSET), PRICES, lambda w: flat(seconds(w)), zero),
    Case(Row(q.PairwiseBeta, (10,), kind=PAIR_AB), PRICES, lambda w: flat(seconds(w)), zero),
    Case(Row(q.TreynorRatio, (10, 0.0001), kind=PAIR_ASSET), RETURNS, lambda w: flat(seconds(w)), zero),
    Case(Row(q.Alpha, (10, 0.0001), kind=PAIR_ASSET), RETURNS, lambda w: flat(seconds(w)),
         lambda w: mean(firsts(w)) - 0.0001, exact=False),
    Case(Row(q.BetaNeutralSpread, (10,), kind=PAIR_AB), PRICES, lambda w: flat(seconds(w)),
         lambda w: w[-1][0] - mean(firsts(w)), exact=False),
    Case(Row(q.Cointegration, (10, 1), kind=PAIR_AB), PRICES, lambda w: flat(seconds(w)),
         lambda w: (0.0, w[-1][0] - mean(firsts(w))), exact=False),
    Case(Row(q.PairSpreadZScore, (5, 5), kind=PAIR_AB), PRICES, lambda w: flat(firsts(w)) and flat(seconds(w)),
         zero),
    Case(Row(q.SpreadBollingerBands, (10, 2.0), kind=PAIR_AB), PRICES, lambda w: flat(spreads(w)), spread_bands),
    Case(Row(q.SpreadAr1Coefficient, (10,), kind=PAIR_AB), PRICES, lambda w: flat(spreads(w)), zero),
    # The level variance of the lag regression is that of every spread but the newest.
    Case(Row(q.OuHalfLife, (10,), kind=PAIR_AB), PRICES, lambda w: flat(spreads(w)[:-1]), zero),
    # Every lag's correlation reads a flat segment (of a, the same for every
    # lag, or of b at each shift): each is 0, and lag 0 keeps the tie.
    Case(Row(q.LeadLagCrossCorrelation, (5, 2), kind=PAIR_AB), PRICES,
         lambda w: flat(firsts(w)[2:7]) or all(flat(seconds(w)[k:k + 5]) for k in range(5)), lambda w: (0, 0.0)),
    Case(Row(q.VarianceRatio, (10, 2), kind=PAIR_AB), PRICES, lambda w: flat(changes(spreads(w))),
         lambda w: 1.0),
]


def cells(v):
    return v if isinstance(v, tuple) else (v,)


def agrees(got, want, exact, scale):
    """Bit for bit, or to 1e-9 of the window's scale; `want` may give fewer
    cells than the class (the leading ones)."""
    if exact:
        return same(got, want)
    return all(math.isclose(g, v, rel_tol=1e-9, abs_tol=1e-9 * scale) for g, v in zip(cells(got), cells(want)))


def routes(row, xs):
    obj = row.make()
    out = {"update": update_rows(row.make(), xs, row), "batch": as_rows(obj.batch(*column_data(row, xs)))}
    if hasattr(obj, "batch_fast"):
        out["batch_fast"] = as_rows(row.make().batch_fast(*column_data(row, xs)))
    return out


@pytest.mark.parametrize("name", ["tick", "spike", "levels"])
@pytest.mark.parametrize("case", CASES, ids=lambda c: c.id)
def test_flat_window_gives_the_stated_answer(case, name):
    xs = case.inputs[name]
    k = case.row.make().warmup_period()
    got = routes(case.row, xs)
    flat_rows = [i for i in range(k - 1, len(xs)) if case.flat(xs[i + 1 - k: i + 1])]
    assert flat_rows
    for i in flat_rows:
        w = xs[i + 1 - k: i + 1]
        want = case.answer(w)
        fresh = update_rows(case.row.make(), w, case.row)[-1]
        scale = max(abs(v) for pair in w for v in pair)
        for route, outs in got.items():
            v = outs[i]
            assert agrees(v, want, case.exact, scale), (route, i, v, want)
            assert agrees(v, fresh, case.exact, scale), (route, i, v, fresh)


def test_variance_ratio_of_steady_steps():
    """Spreads whose steps are all the same double, whose sum over three is
    rounded: their mean is the step itself, so the step variance is 0 and the
    ratio 1.0 (not 2.0)."""
    s = [-1.2157773626085466, -0.27347745422947867, 0.6688224541495893, 1.6111223625286573]
    assert len(set(changes(s))) == 1
    obj = q.VarianceRatio(4, 2)
    assert [obj.update(v, 0.0) for v in s][-1] == 1.0
    assert q.VarianceRatio(4, 2).batch(s, [0.0] * 4)[-1] == 1.0


# The reported cases: (row, pairs, the first row to read, its flat answer).
A = [0.0, 0.0, 0.0, -9.997e-05, 0.0, 9.998e-05] + [0.0] * 10
B = [0.0, 0.0, 0.0, 0.00019912385503784158] + [0.0] * 12
REPORTED = [
    (Row(q.Beta, (10,), kind=PAIR_ASSET), list(zip(A, B)), 15),
    (Row(q.PearsonCorrelation, (3,), kind=PAIR_XY),
     [(81.0292, 85.0525), (83.1576, 86.1167)] + [(82.3018, 85.6888)] * 3, 4),
    (Row(q.PearsonCorrelation, (16,), kind=PAIR_XY), [(758.74, 754.175)] + [(0.0, 0.0)] * 20, 16),
]


@pytest.mark.parametrize("row, xs, start", REPORTED, ids=[f"{r.cls.__name__}{r.args}" for r, _, _ in REPORTED])
def test_reported_flat_windows(row, xs, start):
    for route, outs in routes(row, xs).items():
        assert all(same(v, 0.0) for v in outs[start:]), (route, outs[start:])
