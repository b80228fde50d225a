"""Windows of moments and of the least-squares line that turn flat.

These classes keep sums of the deviations of their window from a pivot. When
every value the window keeps is the same, the class gives its answer for an
equal window (a variance, a skewness, a slope of 0.0, a fitted line through
the value itself, a perfect fit), exactly, as a fresh object fed only those
values gives it: not a quotient of the rounding residues that the values
which have left the window kept in the sums.

The inputs: prices on a 0.01 tick grid that move one tick with probability
0.1 (windows of 10 turn flat and leave it again all the time); a walk near
100 with one value of 1e15 or -1e15 (or a candle whose high, or high and
close, is 1e15) followed by a long flat stretch; a walk followed by a value
whose mean over a window, summed and divided, is not itself; one value and
then zeros. At every row whose inputs the class reads
are all equal, update gives the flat answer and so does a fresh object;
batch equals update bit for bit throughout, and batch_fast too where it is
exact (the blocked skewness gives the flat answer on the flat rows)."""

import math
import random
from dataclasses import dataclass

import pytest

import quorix as q
from contract import Row, as_rows, column_data, same, update_rows
from helpers import tick_grid

OHLC = ("open", "high", "low", "close")




def walk(n=200, seed=2):
    r = random.Random(seed)
    v, out = 100.0, []
    for _ in range(n):
        v += r.gauss(0.0, 0.5)
        out.append(v)
    return out


def spiked_then_flat(spike=1e15, seed=2):
    """200 values of a walk near 100, one `spike`, then 600 values of 100.0."""
    return walk(seed=seed) + [spike] + [100.0] * 600


# A value whose mean over 3 or 10 copies, summed and divided, is not itself:
# a window of it taken about its rounded mean keeps deviations of an ulp.
UNEVEN = 100.03


def as_candles(xs):
    return [(x, x, x, x, 1000.0, 0) for x in xs]


def high_spiked_candles(close=100.0, seed=3):
    """200 candles of a walk near 100, one whose high is 1e15 (and its close
    `close`), then 600 with every price 100.0 and volume 1,000."""
    r = random.Random(seed)
    v, out = 100.0, []
    for _ in range(200):
        v += r.gauss(0.0, 0.5)
        out.append((v, v + 0.7, v - 0.6, v + 0.1, 1000.0, 0))
    return out + [(100.0, 1e15, 99.0, close, 1000.0, 0)] + [(100.0,) * 4 + (1000.0, 0)] * 600


@dataclass
class Flat:
    row: Row
    answer: object  # the flat answer, given the window's value
    kernel: bool = False  # batch_fast is a kernel: equal to update only on the flat rows
    prices: bool = False  # takes prices (above zero) only
    only: tuple = None  # the inputs with flat windows as long as its own (None: all)

    @property
    def id(self):
        return self.row.id


LONG_FLAT = ("spike-then-flat", "spike-down-then-flat", "walk-then-flat")


def zero(v):
    return 0.0


def itself(v):
    return v


def candle(cls, args=(), columns=OHLC):
    return Row(cls, args, kind="candle", columns=columns)


CLASSES = [
    Flat(Row(q.Variance, (10,)), zero),
    # Windows the batch's lanes do not gather: only the long flat stretches.
    Flat(Row(q.Variance, (300,)), zero, only=LONG_FLAT),
    Flat(Row(q.ZScore, (10,)), zero),
    Flat(Row(q.CoefficientOfVariation, (10,)), zero),
    Flat(Row(q.Skewness, (10,)), zero, kernel=True),
    Flat(Row(q.Skewness, (3,)), zero, kernel=True),
    Flat(Row(q.Kurtosis, (10,)), zero),
    Flat(Row(q.HistoricalVolatility, (10,)), zero, prices=True),
    Flat(Row(q.VolatilityOfVolatility, (5, 5)), zero, prices=True),
    Flat(Row(q.JumpIndicator, (10,)), zero, prices=True),
    Flat(candle(q.YangZhangVolatility, (10,)), zero),
    Flat(candle(q.YangZhangVolatility), zero),
    Flat(Row(q.SharpeRatio, (10,)), zero),
    Flat(Row(q.SharpeRatio, (10, 0.01)), zero),
    Flat(Row(q.M2Measure, (10, 0.01, 0.2)), zero),
    Flat(Row(q.LinearRegression, (10,)), itself),
    Flat(Row(q.LinearRegression, (2,)), itself),
    Flat(Row(q.LinearRegression, (300,)), itself, only=LONG_FLAT),
    Flat(Row(q.TSF, (10,)), itself),
    Flat(Row(q.LINEARREG_INTERCEPT, (10,)), itself),
    Flat(Row(q.LinRegSlope, (10,)), zero),
    Flat(Row(q.LinRegAngle, (10,)), zero),
    Flat(Row(q.RSquared, (10,)), lambda v: 1.0),
    Flat(Row(q.CFO, (10,)), zero, prices=True),
    Flat(Row(q.TsfOscillator, (10,)), zero, prices=True),
]

SCALAR_INPUTS = {
    "tick-grid": tick_grid(1),
    "tick-grid-slow": tick_grid(7, p=0.03),
    "spike-then-flat": spiked_then_flat(),
    "spike-down-then-flat": spiked_then_flat(spike=-1e15, seed=5),
    "walk-then-flat": walk() + [UNEVEN] * 600,
    "zeros-after-one": [758.74] + [0.0] * 40,
}
CANDLE_INPUTS = {
    "tick-grid": as_candles(tick_grid(1)),
    "spike-then-flat": as_candles(spiked_then_flat()),
    "high-spike-then-flat": high_spiked_candles(),
    "high-close-spike-then-flat": high_spiked_candles(close=1e15),
    "walk-then-flat": as_candles(walk() + [UNEVEN] * 600),
}


def cases():
    for c in CLASSES:
        for name, xs in (CANDLE_INPUTS if c.row.kind == "candle" else SCALAR_INPUTS).items():
            if c.prices and min(map(close_of, xs)) <= 0.0 or c.only is not None and name not in c.only:
                continue
            yield pytest.param(c, xs, id=f"{c.id}-{name}")


def close_of(x):
    return x[3] if isinstance(x, tuple) else x


@pytest.mark.parametrize("case, xs", list(cases()))
def test_a_flat_window_gives_the_flat_answer(case, xs):
    row = case.row
    need = row.make().warmup_period()
    got = update_rows(row.make(), xs, row)

    flat_rows = [i for i in range(need - 1, len(xs)) if len(set(xs[i + 1 - need: i + 1])) == 1]
    assert flat_rows
    wrong = []
    for i in flat_rows:
        want = case.answer(close_of(xs[i]))
        fresh = update_rows(row.make(), xs[i + 1 - need: i + 1], row)[-1]
        if not (same(got[i], want) and same(fresh, want)):
            wrong.append((i, got[i], fresh, want))
    assert wrong == []

    methods = ["batch"] + (["batch_fast"] if hasattr(row.cls, "batch_fast") else [])
    for method in methods:
        rows = as_rows(getattr(row.make(), method)(*column_data(row, xs)))
        if method == "batch_fast" and case.kernel:
            bad = [(i, rows[i]) for i in flat_rows if not same(rows[i], case.answer(close_of(xs[i])))]
        else:
            bad = [(i, u, b) for i, (u, b) in enumerate(zip(got, rows))
                   if not same(math.nan if u is None else u, b)]
        assert bad == [], method
