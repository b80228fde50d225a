import math

import quorix as q
from contract import MAX, MAX_PERIOD, ZERO, Row, window_errors
from contract import exempt, RECURSIVE, TIED_RANKS

HL = ("high", "low")
OHLC = ("open", "high", "low", "close")
HLC = ("high", "low", "close")
HL_DOC = "Batch over input columns high, low (both equal length)."
OHLC_DOC = "Batch over input columns open, high, low, close (all equal length)."
HUGE = 2**64 - 1  # converts, but no buffer can hold it

YZ_MIN = "invalid period: Yang-Zhang period must be >= 2"
EWMA = "invalid parameter: EWMA volatility lambda must be in the open interval (0, 1)"
G_FINITE = "invalid parameter: GARCH(1,1) parameters must be finite"
G_OMEGA = "invalid parameter: GARCH(1,1) omega must be > 0"
G_SIGN = "invalid parameter: GARCH(1,1) alpha and beta must be >= 0"
G_SUM = "invalid parameter: GARCH(1,1) requires alpha + beta < 1 (covariance stationarity)"
HV_MIN = "invalid period: historical volatility period must be >= 2"
BPV_MIN = "invalid period: bipower variation period must be >= 2"
JUMP_MIN = "invalid period: jump indicator needs period >= 2"
JUMP_THRESHOLD = "invalid parameter: jump indicator threshold must be finite and positive"
VOV_MIN = "invalid period: vol-of-vol windows must both be >= 2"
CONE_MIN = "invalid period: volatility cone window and lookback must both be >= 2"


def range_errors(yang_zhang=False):
    """Either length 0 is the zero-period text; both arguments convert before any check."""
    errors = [((0,), ValueError, ZERO), ((20, 0), ValueError, ZERO), ((0, 0), ValueError, ZERO)]
    if yang_zhang:
        errors += [((1,), ValueError, YZ_MIN), ((1, 0), ValueError, ZERO), ((MAX_PERIOD + 1,), ValueError, MAX),
                   ((MAX_PERIOD + 1, 0), ValueError, ZERO)]
    else:
        errors += [((HUGE,), MemoryError, None)]
    return errors + [((0, -1), OverflowError, None, "trading_periods"), ({"period": 2.0}, TypeError, None, "period"),
                     ({"trading_periods": 2**64}, OverflowError, None, "trading_periods")]


def range_rows(cls, columns, doc, yang_zhang=False):
    name = cls.__name__
    extra = 1 if yang_zhang else 0
    k = {"k": 0.13904433921653034} if yang_zhang else {}
    above = [((MAX_PERIOD,), MAX_PERIOD + 1)] if yang_zhang else [((MAX_PERIOD + 1,), MAX_PERIOD + 1)]
    return [
        Row(cls, (), kind="candle", columns=columns, repr=f"{name}(period=20, trading_periods=252)",
            warmup=20 + extra, signature="(period=20, trading_periods=252)", docs={"batch": doc},
            getters={"periods": (20, 252), **k}, accepted=[((2, 1), 2 + extra)] + above,
            errors=range_errors(yang_zhang)),
        Row(cls, (2, 1), kind="candle", columns=columns, repr=f"{name}(period=2, trading_periods=1)",
            warmup=2 + extra, getters={"periods": (2, 1), **({"k": 0.0783410138248848} if yang_zhang else {})}),
        Row(cls, (7,), {"trading_periods": 365}, kind="candle", columns=columns,
            repr=f"{name}(period=7, trading_periods=365)", warmup=7 + extra),
    ]


ROWS = [
    *range_rows(q.ParkinsonVolatility, HL, HL_DOC),
    Row(q.ParkinsonVolatility, (1, 1), kind="candle", columns=HL,
        repr="ParkinsonVolatility(period=1, trading_periods=1)", warmup=1),
    *range_rows(q.GarmanKlassVolatility, OHLC, OHLC_DOC),
    *range_rows(q.RogersSatchellVolatility, OHLC, OHLC_DOC),
    Row(q.RogersSatchellVolatility, (1,), kind="candle", columns=OHLC,
        repr="RogersSatchellVolatility(period=1, trading_periods=252)", warmup=1),
    *range_rows(q.YangZhangVolatility, OHLC, OHLC_DOC, yang_zhang=True),
    Row(q.EwmaVolatility, (), warmup=2, fast="exact", signature="(lambda_=0.94)",
        getters={"lambda_": 0.94, "value": None}, accepted=[((5e-324,), 2), ((0.9999999999999999,), 2)],
        errors=[((1.0,), ValueError, EWMA), ((0.0,), ValueError, EWMA), ((-0.0,), ValueError, EWMA),
                ((-0.5,), ValueError, EWMA), ((math.nan,), ValueError, EWMA), ((math.inf,), ValueError, EWMA),
                ({"lambda_": "x"}, TypeError, None, "lambda_")]),
    Row(q.EwmaVolatility, (0.5,), warmup=2, fast="exact", getters={"lambda_": 0.5, "value": None}),
    Row(q.Garch11, (), warmup=2, fast="exact", signature="(omega=0.000002, alpha=0.1, beta=0.88)",
        getters={"params": (2e-06, 0.1, 0.88), "unconditional_variance": 9.999999999999991e-05, "value": None},
        accepted=[((1e-6, 0.0, 0.0), 2), ((1.0, 0.0, 0.9999999999999999), 2)],
        errors=[((-1.0, math.nan), ValueError, G_FINITE), ((math.inf,), ValueError, G_FINITE),
                ((0.0, -1.0), ValueError, G_OMEGA), ((-0.0,), ValueError, G_OMEGA),
                ({"omega": -1e-9}, ValueError, G_OMEGA),
                ({"beta": -0.1}, ValueError, G_SIGN), ({"alpha": -0.1, "beta": 2.0}, ValueError, G_SIGN),
                ({"alpha": 0.5, "beta": 0.5}, ValueError, G_SUM), ({"alpha": 0.0, "beta": 1.0}, ValueError, G_SUM),
                ({"omega": math.nan, "beta": "x"}, TypeError, None, "beta"),
                ({"omega": "x"}, TypeError, None, "omega")]),
    Row(q.Garch11, (1e-4, 0.3, 0.5), warmup=2, fast="exact"),
    Row(q.HistoricalVolatility, (), repr="HistoricalVolatility(period=20, trading_periods=252)", warmup=21,
        fast="exact", signature="(period=20, trading_periods=252)", getters={"periods": (20, 252), "value": None},
        accepted=[((2, 1), 3), ((MAX_PERIOD,), MAX_PERIOD + 1)],
        errors=[((0,), ValueError, ZERO), ((20, 0), ValueError, ZERO), ((1, 0), ValueError, ZERO),
                ((MAX_PERIOD + 1, 0), ValueError, ZERO), ((1,), ValueError, HV_MIN),
                ((MAX_PERIOD + 1,), ValueError, MAX),
                ({"period": 20, "trading_periods": -1}, OverflowError, None, "trading_periods")]),
    Row(q.HistoricalVolatility, (2, 1), repr="HistoricalVolatility(period=2, trading_periods=1)", warmup=3,
        fast="exact"),
    Row(q.RealizedVolatility, (), repr="RealizedVolatility(period=20)", warmup=21, fast="exact",
        signature="(period=20)", getters={"period": 20}, accepted=[((1,), 2), ((MAX_PERIOD,), MAX_PERIOD + 1)],
        errors=window_errors() + [({"period": "2"}, TypeError, None, "period")]),
    Row(q.RealizedVolatility, (1,), repr="RealizedVolatility(period=1)", warmup=2, fast="exact"),
    Row(q.RealizedVolatility, (3,), repr="RealizedVolatility(period=3)", warmup=4, fast="exact"),
    Row(q.JumpIndicator, (), repr="JumpIndicator(period=20, threshold=3)", warmup=22, fast="exact",
        signature="(period=20, threshold=3.0)", getters={"period": 20, "threshold": 3.0},
        accepted=[((2, 5e-324), 4), ((MAX_PERIOD, 1e300), MAX_PERIOD + 2)],
        errors=[((0,), ValueError, JUMP_MIN), ((1,), ValueError, JUMP_MIN), ((MAX_PERIOD + 1,), ValueError, MAX),
                ((20, 0.0), ValueError, JUMP_THRESHOLD), ((20, -1.0), ValueError, JUMP_THRESHOLD),
                ((20, math.nan), ValueError, JUMP_THRESHOLD), ((20, math.inf), ValueError, JUMP_THRESHOLD),
                ((1, 0.0), ValueError, JUMP_MIN), ((MAX_PERIOD + 1, math.nan), ValueError, MAX),
                ({"threshold": "3"}, TypeError, None, "threshold")]),
    Row(q.JumpIndicator, (2, 0.5), repr="JumpIndicator(period=2, threshold=0.5)", warmup=4, fast="exact"),
    Row(q.JumpIndicator, (5, 1.25), repr="JumpIndicator(period=5, threshold=1.25)", warmup=7, fast="exact",
        getters={"period": 5, "threshold": 1.25}),
    Row(q.BipowerVariation, (), repr="BipowerVariation(period=20)", warmup=21, fast="exact", signature="(period=20)",
        getters={"period": 20}, accepted=[((2,), 3), ((MAX_PERIOD,), MAX_PERIOD + 1)],
        errors=window_errors() + [((1,), ValueError, BPV_MIN), ({"period": -3}, OverflowError, None, "period")]),
    Row(q.BipowerVariation, (2,), repr="BipowerVariation(period=2)", warmup=3, fast="exact"),
    Row(q.BipowerVariation, (4,), repr="BipowerVariation(period=4)", warmup=5, fast="exact"),
    Row(q.VolatilityOfVolatility, (), warmup=40, fast="exact", signature="(vol_window=20, vov_window=20)",
        getters={"windows": (20, 20), "value": None}, accepted=[((2, 2), 4), ((MAX_PERIOD + 1, 3), MAX_PERIOD + 4)],
        errors=[((0, 20), ValueError, ZERO), ((20, 0), ValueError, ZERO), ((1, 0), ValueError, ZERO),
                ((0, 1), ValueError, ZERO), ((1, 20), ValueError, VOV_MIN), ((20, 1), ValueError, VOV_MIN),
                ((HUGE, 2), MemoryError, None), ((2, HUGE), MemoryError, None), ((2**63, 3), MemoryError, None),
                ((3, 2**63), MemoryError, None), ({"vov_window": -1}, OverflowError, None, "vov_window")]),
    Row(q.VolatilityOfVolatility, (2, 2), warmup=4, fast="exact", getters={"windows": (2, 2), "value": None}),
    Row(q.VolatilityOfVolatility, (5, 3), warmup=8, fast="exact"),
    Row(q.VolatilityCone, (), kind="candle", columns=HLC, outputs=5, warmup=80, signature="(window=20, lookback=60)",
        getters={"windows": (20, 60)}, accepted=[((2, 2), 4), ((3, MAX_PERIOD + 1), MAX_PERIOD + 4)],
        errors=[((0, 60), ValueError, ZERO), ((20, 0), ValueError, ZERO), ((1, 0), ValueError, ZERO),
                ((0, 1), ValueError, ZERO), ((1, 60), ValueError, CONE_MIN), ((20, 1), ValueError, CONE_MIN),
                ((HUGE, 2), MemoryError, None), ((2, HUGE), MemoryError, None), ((2**63, 3), MemoryError, None),
                ((3, 2**63), MemoryError, None), ({"window": 2.5}, TypeError, None, "window")]),
    Row(q.VolatilityCone, (2, 2), kind="candle", columns=HLC, outputs=5, warmup=4, getters={"windows": (2, 2)}),
    Row(q.VolatilityCone, (5, 3), kind="candle", columns=HLC, outputs=5, warmup=8),
    Row(q.VolatilityCone, (3, 4), kind="candle", columns=HLC, outputs=5, warmup=7),
]

# The window rules (test_contract_windows.py) do not apply to these classes as they stand, for the reasons given.
ROWS = exempt(
    ROWS,
    memory={q.EwmaVolatility: RECURSIVE, q.Garch11: RECURSIVE},
    ties={q.VolatilityCone: TIED_RANKS},
)
