"""Running window sums over a flat stretch after a huge bar.

A running sum that is never rebuilt keeps the rounding residue of the terms
that have left it. Over a flat stretch of prices the terms of many classes are
exactly zero (changes, bodies, flows, ranges), and a quotient of two residues
is anything: `CMO` read +-100 or 300, `IMI` 100, `TSV` -128 where a fresh
object reads 0, 50 and 0. Each class below gets 200 candles of a random walk
near 100, one huge candle (a high of 1e15, a high and close of 1e15, or a
volume of 1e15), 600 flat candles (every price 100.0, volume 1,000) and then
100 candles of a walk again; series classes take the closes, and the ratios
of returns the closes' returns.

- A class whose window holds only the flat stretch answers what a fresh object
  fed the last 300 flat candles answers. One whose sums only the terms
  entering and leaving move (no average carried from step to step, no
  re-summation on a rhythm of its own) also answers, through the walk after
  it, what a fresh object fed the flat stretch's tail and that walk answers:
  its sums were exactly those of the flat window.
- A class whose stated answer over a flat window is its last output repeated
  (`RVI`'s range sum, `DemandIndex`'s average range not above 0) repeats it
  over the whole flat stretch, the output of the last row whose window was not
  flat.
- Prices on a tick grid (a walk of 0.01 ticks that moves on one row in ten)
  hold flat windows all the time: each gives the stated answer (`TII` too
  where the sum of its average's copies, divided, misses the price).
- `EmpiricalModeDecomposition` sums a band-pass that rings down gradually
  after a spike: once it has, the mean and the thresholds are a fresh
  object's (0), not a constant offset.

Batch (split anywhere) equals repeated update bit for bit on these inputs."""

import math
import random
from dataclasses import dataclass

import pytest

import quorix as q
from contract import same

HOUR = 3_600_000
START = 19_720 * 86_400_000  # 2023-12-29 00:00 UTC
FLAT_CANDLE = (100.0, 100.0, 100.0, 100.0, 1000.0)
FLAT_ROWS = 600
WALK_AFTER = 100
FRESH_FLAT = 300  # flat rows a fresh object is fed before the walk after
FIELDS = {"open": 0, "high": 1, "low": 2, "close": 3, "volume": 4, "timestamp": 5}
SEEDS = range(4)

SPIKES = {
    "high": lambda v: (v, 1e15, v - 0.5, v, 1000.0),
    "high-close": lambda v: (v, 1e15, v - 0.5, 1e15, 1000.0),
    "volume": lambda v: (v, v + 0.5, v - 0.5, v, 1e15),
}


def walk(r, n, v=100.0):
    out = []
    for _ in range(n):
        o = v
        v += r.gauss(0.0, 1.0)
        out.append((o, max(o, v) + 0.5, min(o, v) - 0.5, v, 1000.0 + 500.0 * r.random()))
    return out


def stamped(xs):
    return [x + (START + i * HOUR,) for i, x in enumerate(xs)]


def scenario(spike, seed):
    r = random.Random(seed)
    head = walk(r, 200)
    return stamped(head + [SPIKES[spike](head[-1][3])] + [FLAT_CANDLE] * FLAT_ROWS + walk(r, WALK_AFTER))


HLC = ("high", "low", "close")
HLCV = HLC + ("volume",)
OHLC = ("open",) + HLC


@dataclass(frozen=True)
class Case:
    cls: type
    args: tuple = ()
    feed: str = "candle"  # "candle", "close" or "return" (of the closes)
    columns: tuple = None  # a candle class's batch columns
    window_only: bool = True  # sums moved only by the terms: the walk after the flat stretch is a fresh object's
    flat_after: int = None  # a repeating class: flat rows after which its window is flat

    @property
    def id(self):
        return f"{self.cls.__name__}{self.args}"


def feed(case, candles):
    """The update arguments, one tuple per row (a return drops the first row)."""
    if case.feed == "candle":
        return [(x,) for x in candles]
    if case.feed == "close":
        return [(x[3],) for x in candles]
    closes = [x[3] for x in candles]
    return [(b / a - 1.0,) for a, b in zip(closes, closes[1:])]


def run(case, ins):
    obj = case.cls(*case.args)
    return [obj.update(*x) for x in ins]


def batch_columns(case, ins):
    if case.feed == "candle":
        return [[x[0][FIELDS[c]] for x in ins] for c in case.columns]
    return [list(col) for col in zip(*ins)]


def as_rows(outs):
    width = next((len(v) for v in outs if isinstance(v, tuple)), 1)
    return [(math.nan,) * width if v is None else v if isinstance(v, tuple) else (v,) for v in outs]


def batch_rows(case, cols, cuts):
    obj, out, start = case.cls(*case.args), [], 0
    for c in cuts + (len(cols[0]),):
        res = obj.batch(*[col[start:c] for col in cols])
        out += [tuple(r) for r in res.tolist()] if isinstance(res, q.Matrix) else [(v,) for v in res]
        start = c
    return out


def same_rows(a, b):
    return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))


FRESH = [
    Case(q.CMO, (14,), "close"),
    Case(q.CMO, (2,), "close"),
    Case(q.IMI, (14,), columns=OHLC),
    # (Its average re-sums every 16 periods.)
    Case(q.TII, (), "close", window_only=False),
    Case(q.TII, (5, 3), "close", window_only=False),
    Case(q.TSV, (), columns=("close", "volume")),
    # (Its volume sum, not zero over the flat stretch, keeps the rounding of
    # the walk's volumes.)
    Case(q.ChaikinMoneyFlow, (), columns=HLCV, window_only=False),
    Case(q.ChaikinMoneyFlow, (1,), columns=HLCV),
    Case(q.UltimateOscillator, (), columns=HLC),
    Case(q.Vortex, (), columns=HLC),
    Case(q.MFI, (), columns=HLCV, window_only=False),  # re-summed every period
    Case(q.ChoppinessIndex, (), columns=HLC),
    Case(q.VerticalHorizontalFilter, (), "close"),
    Case(q.YangZhangVolatility, (), columns=OHLC, window_only=False),  # variances re-centred every period
    Case(q.EaseOfMovement, (), columns=("high", "low", "volume"), window_only=False),  # re-summed every period
    Case(q.AverageDailyRange, (3,), columns=("open", "high", "low", "close", "volume", "timestamp")),
    Case(q.SortinoRatio, (20,), "return"),
    Case(q.UpsidePotentialRatio, (20,), "return"),
    Case(q.OmegaRatio, (20,), "return"),
    Case(q.ProfitFactor, (20,), "return"),
    Case(q.GainLossRatio, (20,), "return"),
    Case(q.KellyCriterion, (20,), "return"),
    Case(q.GainToPainRatio, (12,), "return"),
    Case(q.Expectancy, (20,), "return"),
    Case(q.WinRate, (20,), "return"),
    # An adaptive average carries its lag from before: only the flat rows are
    # a fresh object's.
    Case(q.ADAPTIVECCI, (), columns=HLC, window_only=False),
    Case(q.ADAPTIVECCI, (2,), columns=HLC, window_only=False),
]

REPEATING = [
    # Four candles smoothed, then ten of them summed.
    Case(q.RVI, (), columns=OHLC, flat_after=13),
    Case(q.RVI, (1,), columns=OHLC, flat_after=4),
    # Two-candle ranges over the window; the pressures are averages carried on.
    Case(q.DemandIndex, (), columns=HLCV, window_only=False, flat_after=10),
]

CUTS = [(), (150, 201, 202, 700, 801, 850), (1000,)]


@pytest.mark.parametrize("seed", SEEDS)
@pytest.mark.parametrize("spike", SPIKES)
@pytest.mark.parametrize("case", FRESH, ids=lambda c: c.id)
def test_flat_stretch_after_spike_reads_fresh(case, spike, seed):
    ins = feed(case, scenario(spike, seed))
    got = as_rows(run(case, ins))
    walk_from = len(ins) - WALK_AFTER
    fresh = as_rows(run(case, ins[walk_from - FRESH_FLAT:]))
    end = len(ins) if case.window_only else walk_from
    for i in range(walk_from - 50, end):
        assert same(got[i], fresh[i - (walk_from - FRESH_FLAT)]), (i, got[i], fresh[i - (walk_from - FRESH_FLAT)])
    cols = batch_columns(case, ins)
    for cuts in CUTS:
        assert same_rows(batch_rows(case, cols, cuts), got), cuts


@pytest.mark.parametrize("seed", SEEDS)
@pytest.mark.parametrize("spike", SPIKES)
@pytest.mark.parametrize("case", REPEATING, ids=lambda c: c.id)
def test_flat_stretch_after_spike_repeats_last_value(case, spike, seed):
    ins = feed(case, scenario(spike, seed))
    got = as_rows(run(case, ins))
    first_flat = 201
    walk_from = len(ins) - WALK_AFTER
    last = got[first_flat + case.flat_after - 1]
    for i in range(first_flat + case.flat_after, walk_from):
        assert same(got[i], last), (i, got[i], last)
    if case.window_only:
        fresh = as_rows(run(case, ins[walk_from - FRESH_FLAT:]))
        for i in range(walk_from, len(ins)):
            assert same(got[i], fresh[i - (walk_from - FRESH_FLAT)]), i
    cols = batch_columns(case, ins)
    for cuts in CUTS:
        assert same_rows(batch_rows(case, cols, cuts), got), cuts


def tick_candles(seed, n=6000):
    """Candles on a 0.01 grid: each row's close moves one to three ticks from
    the open (the previous close) on one row in ten; a candle spans its open
    and close; volumes vary."""
    r = random.Random(seed)
    ticks, out = 10_000, []
    for _ in range(n):
        o = ticks
        if r.random() < 0.1:
            ticks += r.choice((-3, -2, -1, 1, 2, 3))
        out.append((o / 100, max(o, ticks) / 100, min(o, ticks) / 100, ticks / 100, round(r.uniform(1.0, 5000.0), 3)))
    return stamped(out)


@dataclass(frozen=True)
class TickCase:
    case: Case
    window: int  # candles whose being flat makes every term of the window zero
    answer: float

    @property
    def id(self):
        return self.case.id


TICK_CASES = [
    TickCase(Case(q.CMO, (14,), "close"), 15, 0.0),
    TickCase(Case(q.CMO, (3,), "close"), 4, 0.0),
    TickCase(Case(q.IMI, (14,), columns=OHLC), 14, 50.0),
    TickCase(Case(q.TSV, (), columns=("close", "volume")), 19, 0.0),
    TickCase(Case(q.ChaikinMoneyFlow, (20,), columns=HLCV), 20, 0.0),
    TickCase(Case(q.ChaikinMoneyFlow, (3,), columns=HLCV), 3, 0.0),
    TickCase(Case(q.UltimateOscillator, (7, 14, 28), columns=HLC), 29, 50.0),
    TickCase(Case(q.ADAPTIVECCI, (20,), columns=HLC), 20, 0.0),
    TickCase(Case(q.ADAPTIVECCI, (5,), columns=HLC), 5, 0.0),
    # A price over a flat window of its average has no deviation from it.
    TickCase(Case(q.TII, (5, 3), "close"), 7, 50.0),
    TickCase(Case(q.TII, (10, 6), "close"), 15, 50.0),
    TickCase(Case(q.TII, (3, 10), "close"), 12, 50.0),
]


@pytest.mark.parametrize("seed", range(3))
@pytest.mark.parametrize("tick", TICK_CASES, ids=lambda t: t.id)
def test_tick_grid_flat_windows_give_the_stated_answer(tick, seed):
    candles = tick_candles(seed)
    ins = feed(tick.case, candles)
    got = as_rows(run(tick.case, ins))
    flat = 0  # candles flat (open, high, low and close equal) up to each row
    checked = 0
    for i, x in enumerate(candles):
        flat = flat + 1 if x[0] == x[1] == x[2] == x[3] else 0
        if flat >= tick.window and i >= 100:
            assert got[i] == (tick.answer,), (i, got[i])
            checked += 1
    assert checked
    cols = batch_columns(tick.case, ins)
    for cuts in ((), (1000, 3001, 3002, 4096)):
        assert same_rows(batch_rows(tick.case, cols, cuts), got), cuts


@pytest.mark.parametrize("args", [(3, 0.5), (20, 0.1), (7, 0.3)])
def test_empirical_mode_decomposition_forgets_a_spike_that_has_rung_down(args):
    r = random.Random(5)
    xs = [100.0 + r.gauss(0.0, 1.0) for _ in range(200)] + [1e15] + [100.0] * 20_000
    obj, fresh = q.EmpiricalModeDecomposition(*args), q.EmpiricalModeDecomposition(*args)
    got = [obj.update(x) for x in xs]
    want = [fresh.update(x) for x in xs[-300:]]
    for a, b in zip(got[-100:], want[-100:]):
        assert abs(a - b) <= 1e-12, (a, b)
    assert abs(obj.upper - fresh.upper) <= 1e-12 and abs(obj.lower - fresh.lower) <= 1e-12
    assert same_rows([(v,) for v in q.EmpiricalModeDecomposition(*args).batch(xs)], [(v,) for v in got])
