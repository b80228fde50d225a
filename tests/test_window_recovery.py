"""Recovery of windowed running sums: once a huge value has left a class's
window, the class answers what a fresh object fed that window answers.

A running sum that is never rebuilt keeps a spike's rounding residue (about
spike * 2^-53) after the spike has left; the class re-sums from its window when
the term leaving dwarfs every term kept. Each case feeds a 3,000-row input with
a few x1e15 spikes, the last one `window` + 1 rows before the end. At every row
whose last `window` rows hold no spike the value equals a fresh object's fed
those rows (1e-9 relative; a class whose sums are re-summed on a fixed rhythm
from its first re-summation after the spike has left); every value stays within the class's bounds; batch
equals repeated update bit for bit throughout."""

import math
import random
from dataclasses import dataclass

import pytest

import quorix as q
from contract import (PAIR_AB, days_back, PAIR_ASSET, PAIR_XY, TRADE, Row, ScalarInput, as_rows, column_data, inputs, prices,
                      same, update_rows, assert_rows)
from test_contract_windows import bad_print_mismatches

HL = ("high", "low")
HLC = ("high", "low", "close")
OHLC = ("open", "high", "low", "close")
HLCV = ("high", "low", "close", "volume")
CV = ("close", "volume")
HLV = ("high", "low", "volume")
OHLCVT = ("open", "high", "low", "close", "volume", "timestamp")

N = 3000
SPIKE = 1e15
SPIKES = (700, 701, 1500, 2100)  # and one `window` + 1 rows before the end
# Rows enough for a recursive filter (an exponential or Wilder average, a
# band-pass) to forget a spike 1e15 times its input to well below 1e-9: the
# window of a class that carries one besides its sums.
MEMORY = 2500


class ReturnsInput(ScalarInput):
    """Per-period returns: the changes of the price walk, of either sign."""

    def inputs(self, row, n, seed):
        p = prices(n + 1, seed or 7)
        return [b / a - 1.0 for a, b in zip(p, p[1:])]


RETURNS = ReturnsInput()


def candle(cls, args=(), columns=HLC):
    return Row(cls, args, kind="candle", columns=columns)


def both_sides_of(mar):
    """A window with values on both sides of `mar`: one whose upside or
    downside terms are all zero keeps what the running sums leave there, as
    it does for ordinary input (no spike needed)."""
    return lambda xs: min(xs) < mar < max(xs)


# Rows enough for the re-summation every 16 periods of a simple average of 20
# after a spike has left it: the rhythm a class's own sums keep besides it.
SMA_RHYTHM = 17 * 20


@dataclass
class Case:
    row: Row  # class, arguments and input kind
    window: object = None  # input rows a fresh object needs: None for the warm-up, or f(inputs)
    bounds: tuple = None  # (lo, hi) every value keeps
    fair: object = None  # f(window inputs): whether the fresh comparison applies there
    settle: int = 0  # rows after a spike has left the window in which a residue may remain
    atol: float = 1e-12  # absolute tolerance of the fresh comparison
    spike: tuple = ("prices", SPIKE)  # what a spike multiplies (a candle's prices, or its high alone) and by what

    @property
    def id(self):
        return f"{self.row.cls.__name__}{self.row.args}"


CASES = [
    # Momentum.
    Case(candle(q.UltimateOscillator), bounds=(0.0, 100.0)),
    Case(candle(q.UltimateOscillator, (3, 40, 5)), bounds=(0.0, 100.0)),
    Case(Row(q.CMO, (14,)), bounds=(-100.0, 100.0)),
    Case(Row(q.CMO, (2,)), bounds=(-100.0, 100.0)),
    Case(Row(q.VIDYA, ()), window=MEMORY),
    Case(candle(q.RVI, (), OHLC)),
    Case(candle(q.IMI, (14,), OHLC), bounds=(0.0, 100.0)),
    Case(Row(q.TII, (5, 3)), bounds=(0.0, 100.0), settle=SMA_RHYTHM),
    Case(Row(q.ADAPTIVERSI, ()), window=MEMORY, bounds=(0.0, 100.0)),
    # Trend.
    Case(Row(q.VerticalHorizontalFilter, ())),
    # (Windows of one: a running sum over one term is exact, and stays so.)
    Case(Row(q.VerticalHorizontalFilter, (1,))),
    Case(candle(q.Vortex)),
    Case(candle(q.Vortex, (1,))),
    # The first true range reads the close before the window.
    Case(candle(q.ChoppinessIndex), window=15),
    Case(candle(q.ChoppinessIndex, (2,)), window=3),
    Case(Row(q.POLARIZED_FRACTAL_EFFICIENCY, (1, 1))),
    Case(Row(q.POLARIZED_FRACTAL_EFFICIENCY, ()), window=MEMORY),
    # (Its ratios of two averages of the range stay near 1 through a spike.)
    Case(candle(q.MassIndex, (), HL), window=MEMORY),
    # Volume.
    Case(candle(q.TSV, (), CV)),
    Case(candle(q.TSV, (1,), CV)),
    Case(candle(q.ChaikinMoneyFlow, (), HLCV), bounds=(-1.0, 1.0)),
    Case(candle(q.ChaikinMoneyFlow, (1,), HLCV), bounds=(-1.0, 1.0)),
    Case(candle(q.DemandIndex, (), HLCV), window=MEMORY),
    Case(candle(q.EVWMA, (), CV), window=MEMORY),
    # Volume-weighted sums rebuilt on a rhythm: a print that dwarfs the window
    # takes them again as it leaves.
    Case(candle(q.MFI, (), HLCV), bounds=(0.0, 100.0)),
    Case(candle(q.RollingVWAP, (20,), HLCV)),
    Case(candle(q.VWMA, (20,), CV)),
    Case(candle(q.VolumeWeightedSr, (), HLV)),
    # Its cumulative line cannot be re-summed: a spike leaves the total a
    # residue of about 1e14 for good, and the oscillator (the total less the
    # mean of its last 13 values) is then rounded to that total's ulp, 2^-6.
    Case(candle(q.AdOscillator), settle=SMA_RHYTHM, atol=0.1),
    # Volatility. (EmpiricalModeDecomposition sums a band-pass whose ringing
    # after such a spike outlasts any input here: no fresh object matches it.)
    Case(candle(q.AccelerationBands)),
    Case(candle(q.AccelerationBands, (4, 4.0))),
    # Its Rogers-Satchell terms read price ratios inside a candle: a high far
    # above the rest of its candle makes one huge.
    Case(candle(q.YangZhangVolatility, (), OHLC), spike=("high", 1e300)),
    # Statistics: sums about a pivot, re-centred when a value leaving lies far
    # out from the window that stays.
    Case(Row(q.Variance, (20,))),
    Case(Row(q.Variance, (300,))),  # a window the batch's lanes do not gather
    Case(Row(q.ZScore, (20,))),
    Case(Row(q.CoefficientOfVariation, (20,))),
    Case(Row(q.Skewness, (20,))),
    Case(Row(q.Skewness, (5,))),
    Case(Row(q.Kurtosis, (20,))),
    Case(Row(q.Kurtosis, (7,))),
    Case(Row(q.StdDev, (6,))),
    Case(Row(q.StdDev, (300,))),  # a window too long to be re-centred ahead in the batch
    Case(Row(q.RVIVolatility, ()), window=MEMORY, bounds=(0.0, 100.0)),
    Case(Row(q.HistoricalVolatility, ())),
    Case(Row(q.VolatilityOfVolatility, (5, 3))),
    # Risk.
    Case(Row(q.SharpeRatio, (20,))),
    Case(Row(q.GainToPainRatio, (12,), kind=RETURNS)),
    Case(Row(q.Expectancy, (20,), kind=RETURNS)),
    Case(Row(q.UpsidePotentialRatio, (9, 126.0)), fair=both_sides_of(126.0)),
    # Order flow.
    Case(Row(q.TradeImbalance, (10,), kind=TRADE), bounds=(-1.0, 1.0)),
    Case(Row(q.TradeImbalance, (1,), kind=TRADE), bounds=(-1.0, 1.0)),
    # Sessions.
    Case(Row(q.AverageDailyRange, (1, 60), kind="timestamped", columns=OHLCVT), window=days_back(1, 60)),
    Case(Row(q.AverageDailyRange, (), kind="timestamped", columns=OHLCVT), window=days_back(14)),
    # Sums about a pivot that moves to the window mean on a rhythm: the push
    # that lets a spike go moves it again, so they are right from that row on.
    Case(Row(q.BollingerBands, ())),
    Case(Row(q.BollingerBands, (5, 1.5))),
    Case(Row(q.BollingerBands, (300,))),  # a window too long to be re-centred ahead in the batch
    Case(Row(q.PercentB, (2,))),
    Case(Row(q.BollingerBandwidth, ())),
    Case(Row(q.PercentB, (7,))),
    Case(Row(q.DoubleBollinger, (20, 1.0, 2.5))),
    Case(Row(q.LinearRegression, (14,))),
    Case(Row(q.LinRegSlope, (14,))),
    Case(Row(q.LinRegSlope, (300,))),
    Case(Row(q.LinRegAngle, (3,))),
    Case(Row(q.TSF, (14,))),
    Case(Row(q.LINEARREG_INTERCEPT, (2,))),
    Case(Row(q.RSquared, (14,)), bounds=(0.0, 1.0)),
    # Two series: a spike in both, or (the "high" of a pair) in the second alone.
    Case(Row(q.PearsonCorrelation, (20,), kind=PAIR_XY), bounds=(-1.0, 1.0)),
    Case(Row(q.PearsonCorrelation, (3,), kind=PAIR_XY), bounds=(-1.0, 1.0), spike=("high", SPIKE)),
    Case(Row(q.RollingCorrelation, (20,), kind=PAIR_AB), bounds=(-1.0, 1.0)),
    Case(Row(q.RollingCovariance, (20,), kind=PAIR_AB), spike=("high", SPIKE)),
    Case(Row(q.Beta, (20,), kind=PAIR_ASSET)),
    Case(Row(q.Beta, (5,), kind=PAIR_ASSET), spike=("high", SPIKE)),
    Case(Row(q.PairwiseBeta, (20,), kind=PAIR_AB)),
    Case(Row(q.BetaNeutralSpread, (20,), kind=PAIR_AB)),
    Case(Row(q.Alpha, (20,), kind=PAIR_ASSET)),
    Case(Row(q.TreynorRatio, (20, 0.001), kind=PAIR_ASSET)),
]


def rebuilt(row, every=1):
    """A class whose window sums are re-summed on a fixed rhythm, every
    `every` periods, which its bits on ordinary input depend on: it recovers
    at the first re-summation after the spike has left."""
    return Case(row, settle=(every + 1) * row.make().warmup_period())


CASES += [rebuilt(r) for r in (candle(q.CCI, (20,)),)]
# Simple and weighted averages and the classes that carry them in routes of
# their own: the guard re-sums the push that lets a spike go.
CASES += [Case(r) for r in (
    Row(q.SMA, (20,)), Row(q.SMA, (2,)), Row(q.TRIMA, (9,)), Row(q.TRIMA, (30,)), Row(q.DPO, (20,)),
    Row(q.DPO, (5,)), Row(q.KST, ()), Row(q.MACDEXT, ()), Row(q.MACDEXT, (4, 5, 9, 0, 3, 0)),
    candle(q.AwesomeOscillator, (), HL), candle(q.AwesomeOscillatorHistogram, (), HL),
    candle(q.AcceleratorOscillator, (), HL), candle(q.Qstick, (), ("open", "close")),
    candle(q.EaseOfMovement, (), ("high", "low", "volume")),
    candle(q.VolumeOscillator, (), ("volume",)), candle(q.Equivolume, (), ("high", "low", "volume")),
    Row(q.WMA, (20,)), Row(q.HMA, (16,)), Row(q.Coppock, ()), Row(q.MACDEXT, (5, 2, 12, 2, 4, 2)))]


def spiked(row, xs, at, spike):
    """The inputs with the values at rows `at` multiplied: a scalar, a
    candle's prices and volume or its high alone (kept valid), a trade's size."""
    what, factor = spike
    out = list(xs)
    for i in at:
        x = out[i]
        if isinstance(x, float):
            out[i] = x * factor
        elif row.input is TRADE:
            out[i] = (x[0], x[1] * factor) + tuple(x[2:])
        elif what == "high":
            out[i] = (x[0], x[1] * factor) + tuple(x[2:])
        else:
            out[i] = tuple(v * factor for v in x[:5]) + tuple(x[5:])
    return out


def cells(out):
    return out if isinstance(out, tuple) else (out,)


@pytest.mark.parametrize("case", CASES, ids=[c.id for c in CASES])
def test_value_returns_once_the_spike_has_left(case):
    row = case.row
    need = case.window if case.window is not None else row.make().warmup_period()
    rows_needed = need if callable(need) else (lambda xs: need)
    clean = inputs(row, N, None)
    last = N - 2 - rows_needed(clean) - case.settle
    at = [s for s in SPIKES if s < last - rows_needed(clean[: last]) - case.settle] + [last]
    xs = spiked(row, clean, at, case.spike)
    got = update_rows(row.make(), xs, row)

    # Batch: the same doubles as the updates, through spikes and recovery.
    batch = as_rows(row.make().batch(*column_data(row, xs)))
    assert len(batch) == len(got)
    for i, (u, b) in enumerate(zip(got, batch)):
        b = cells(b)
        u = (math.nan,) * len(b) if u is None else cells(u)
        assert same(u, b), i

    # A spike row rounds as the class's formula does at a 1e15 ratio: a
    # bound may be passed by an ulp there, never anywhere else.
    if case.bounds is not None:
        lo, hi = case.bounds
        slack = 4 * math.ulp(max(abs(lo), abs(hi)))
        bad = []
        for i, out in enumerate(got):
            if out is None:
                continue
            eps = slack if any(s <= i < s + rows_needed(xs[: i + 1]) for s in at) else 0.0
            bad += [(i, v) for v in cells(out) if not lo - eps <= v <= hi + eps]
        assert bad == []

    # Every row whose window holds no spike (sampled: fresh objects cost the
    # window each), and the last rows.
    clean_rows = []
    for i, out in enumerate(got):
        k = rows_needed(xs[: i + 1])
        if out is None or i + 1 < k or any(i - k - case.settle < s <= i for s in at):
            continue
        if case.fair is None or case.fair(xs[i + 1 - k: i + 1]):
            clean_rows.append((i, k))
    # The rows after the last spike are compared (where the comparison applies).
    assert any(i > last for i, _ in clean_rows)
    assert case.fair is not None or clean_rows[-1][0] == N - 1
    step = max(1, len(clean_rows) // 60)
    for i, k in clean_rows[::step] + clean_rows[-3:]:
        want = update_rows(row.make(), xs[i + 1 - k: i + 1], row)[-1]
        assert want is not None, i
        for h, w in zip(cells(got[i]), cells(want)):
            assert math.isclose(h, w, rel_tol=1e-9, abs_tol=case.atol), (i, got[i], want)


# ---------------------------------------------------------------- sums about a pivot


def tick_walk(level, tick, n=220, at=100, seed=4):
    """A Gaussian walk from `level` with the value at row `at` replaced by `tick`."""
    r = random.Random(seed)
    w, p = [], level
    for _ in range(n):
        p += r.gauss(0, 1)
        w.append(p)
    w[at] = tick
    return w


ANY = (-math.inf, math.inf)

# Windows that keep sums about a pivot, re-centred on the window mean every
# `period` values: a tick inside the window at a re-centre pulls the pivot far
# from the values that stay, and once the tick has left, the sums about that
# pivot cancelled catastrophically until the next re-centre. (row, the walk's
# level, the tick put at row 100, the range every value keeps.)
PIVOT_TICKS = [
    # Excess kurtosis is never below -2; it read -47,325 on row 120 and
    # -4.2e8 from Kurtosis(7).
    (Row(q.Kurtosis, (20,)), 100.0, 1e6, (-2.0, math.inf)),
    (Row(q.Kurtosis, (7,)), 100.0, 1e6, (-2.0, math.inf)),
    # The population skewness of 5 values lies within 3/2 in size.
    (Row(q.Skewness, (5,)), 100.0, 1e6, (-1.5, 1.5)),
    # A variance of 2.3e13 over a window whose variance is 8.9, and the
    # classes reading the same sums.
    (Row(q.Variance, (20,)), 100.0, 1e15, (0.0, math.inf)),
    (Row(q.StdDev, (20,)), 100.0, 1e15, (0.0, math.inf)),
    (Row(q.ZScore, (20,)), 100.0, 1e15, (-math.sqrt(19), math.sqrt(19))),
    (Row(q.CoefficientOfVariation, (20,)), 100.0, 1e15, (0.0, math.inf)),
    (Row(q.SharpeRatio, (20,)), 100.0, 1e15, ANY),
    (Row(q.BollingerBands, (20,)), 100.0, 1e15, ANY),
    (Row(q.BollingerBands, (20,)), 100.0, 1e6, ANY),
    (Row(q.LinearRegression, (14,)), 100.0, 1e15, ANY),
    (Row(q.TSF, (5,)), 100.0, 1e12, ANY),
    (Row(q.PearsonCorrelation, (20,), kind=PAIR_XY), 100.0, 1e15, (-1.0, 1.0)),
    (Row(q.Beta, (20,), kind=PAIR_ASSET), 100.0, 1e15, ANY),
    (Row(q.RollingCovariance, (20,), kind=PAIR_AB), 100.0, 1e12, ANY),
    # A tick down from a high level pulls the pivot as hard: distances are
    # taken from the newest value, not from zero.
    (Row(q.Kurtosis, (20,)), 30_000.0, 0.0, (-2.0, math.inf)),
    (Row(q.Kurtosis, (7,)), 30_000.0, 0.0, (-2.0, math.inf)),
    (Row(q.Skewness, (20,)), 30_000.0, 0.0, ANY),
    (Row(q.Variance, (5,)), 30_000.0, 0.0, (0.0, math.inf)),
    (Row(q.BollingerBands, (20,)), 3e9, 0.0, ANY),
    (Row(q.LinRegSlope, (14,)), 3e9, 0.0, ANY),
    (Row(q.PearsonCorrelation, (20,), kind=PAIR_XY), 3e9, 0.0, (-1.0, 1.0)),
]


@pytest.mark.parametrize("row, level, tick, bounds", PIVOT_TICKS,
                         ids=lambda v: repr(v) if isinstance(v, float) else None)
def test_pivot_sums_are_right_from_the_row_the_tick_left(row, level, tick, bounds):
    """From the first row whose window no longer holds the tick, each value
    equals a fresh object's on that window and keeps the class's range; batch
    equals update bit for bit throughout. A pair takes the tick in its first
    series."""
    w = tick_walk(level, tick)
    xs = w if row.kind == "scalar" else list(zip(w, tick_walk(50.0, 50.0, seed=5)))
    got = update_rows(row.make(), xs, row)
    batch = as_rows(row.make().batch(*column_data(row, xs)))
    assert all(same((math.nan,) * len(cells(b)) if g is None else cells(g), cells(b)) for g, b in zip(got, batch))
    k = row.make().warmup_period()
    lo, hi = bounds
    for i in range(100 + k, len(w)):
        want = update_rows(row.make(), xs[i + 1 - k: i + 1], row)[-1]
        for h, v in zip(cells(got[i]), cells(want)):
            assert lo <= h <= hi, (i, got[i])
            assert math.isclose(h, v, rel_tol=1e-9, abs_tol=1e-9), (i, got[i], want)


# A bad print in a short window about a pivot, at every phase of the
# re-centring rhythm: it is always in the window at one re-centre, which pulls
# the pivot off the values that stay, and every term added while it was in
# leaves its rounding at the print's scale. A zero price in a walk about 100
# is not far enough out to strand the pivot, yet the residue of its fourth
# power, multiplied by the kurtosis's cancellation about that pivot, left
# Kurtosis(7) 1.6e-7 off a fresh object until the next re-centre. The
# contract's second window rule, over more periods and price walks than the
# contract rows hold, with batch equal to update bit for bit.
# (class, periods, seeds of the price walk)
BAD_PRINT_WINDOWS = [
    (q.Kurtosis, (4, 5, 6, 7, 8, 12), (7, 2, 5, 11)),
    (q.Skewness, (3, 4, 5, 7), (7, 2)),
    (q.Variance, (2, 3, 5), (7,)),
    (q.ZScore, (3, 5), (7,)),
    (q.CoefficientOfVariation, (3,), (7,)),
]


@pytest.mark.parametrize("cls, period, seeds",
                         [pytest.param(c, p, s, id=f"{c.__name__}({p})") for c, periods, s in BAD_PRINT_WINDOWS
                          for p in periods])
def test_short_pivot_window_recovers_from_a_bad_print_at_every_phase(cls, period, seeds):
    row = Row(cls, (period,), warmup=period, fast="exact")
    for seed in seeds:
        bad, _ = bad_print_mismatches(row, lambda n: prices(n, seed), exact_batch=True)
        assert bad == [], (seed, bad)


# A price far from the others (5e-324, 1e-300 or 1e300 among prices about
# 100) has finite log returns of several hundred: ln(100 / 5e-324) is about
# 749, although the rounded quotient is infinite. Their squares and products
# (some 5e5) leave a residue in the running sums that would stay until the
# next re-summation (RealizedVolatility 1.2e-7 off a fresh object), and an
# infinite return made them NaN (read as NaN or 0.0) until then. At every row
# from the print on, every route reads what a fresh object fed that row's
# window reads (the print's finite returns while it is held, the ordinary
# value once it has left), and batch equals update bit for bit throughout.
PRICES_B = [100.0, 101.0, 100.5, 102.0, 101.0, 100.0, 99.5, 100.25, 101.5, 100.75]
FAR_PRINTS = (5e-324, 1e-300, 1e300)
RETURN_WINDOWS = [
    (q.RealizedVolatility, ()),
    (q.RealizedVolatility, (3,)),
    (q.RealizedVolatility, (1,)),
    (q.BipowerVariation, ()),
    (q.BipowerVariation, (2,)),
    (q.BipowerVariation, (4,)),
    (q.LogReturn, (3,)),
]


@pytest.mark.parametrize("bad", FAR_PRINTS)
@pytest.mark.parametrize("cls, args", RETURN_WINDOWS, ids=lambda v: getattr(v, "__name__", repr(v)))
def test_return_windows_forget_a_print_far_from_the_prices(cls, args, bad):
    xs = PRICES_B * 8
    at = 23
    xs[at] = bad
    obj = cls(*args)
    got = [obj.update(x) for x in xs]
    assert_rows(cls(*args).batch(xs), got)
    assert_rows(cls(*args).batch_fast(xs), got)
    n = cls(*args).warmup_period()
    late = range(at, len(xs))
    want = [cls(*args).batch(xs[i + 1 - n: i + 1])[-1] for i in late]
    off = [(i, got[i], w) for i, w in zip(late, want) if not abs(got[i] - w) <= 1e-9 * max(1.0, abs(w))]
    assert off == []
