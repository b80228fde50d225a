import quorix as q
from contract import MAX, MAX_PERIOD, ZERO, Row, window_errors
from contract import exempt, RECURSIVE, STOP
from contract import WINDOW_OF_ONE

HL = ("high", "low")
HLC = ("high", "low", "close")
HL_DOC = "Batch over high + low columns (both 1-D, equal length)."
ICHIMOKU_ORDER = "invalid period: Ichimoku periods must satisfy tenkan < kijun < senkou_b"
HUGE = 2**62  # a window no allocation can hold


def candle_row(cls, args=(), **kw):
    return Row(cls, args, kind="candle", **kw)


def below_two(text):
    """A period of 0 or 1 takes the class's own text, before the MAX_PERIOD test."""
    msg = "invalid period: " + text
    return [((0,), ValueError, msg), ((1,), ValueError, msg), ((MAX_PERIOD + 1,), ValueError, MAX),
            (({"period": -1}), OverflowError, None, "period"), ((2.5,), TypeError, None, "period")]


def regression_rows(cls, text):
    name = cls.__name__
    return [
        Row(cls, repr=f"{name}(period=14)", warmup=14, fast="exact", signature="(period=14)",
            getters={"period": 14}, accepted=[((2,), 2), ((MAX_PERIOD,), MAX_PERIOD)], errors=below_two(text)),
        Row(cls, (2,), repr=f"{name}(period=2)", warmup=2, fast="exact"),
        # Several re-centrings inside one input.
        Row(cls, (5,), repr=f"{name}(period=5)", warmup=5, fast="exact", n=1000),
    ]


ROWS = [
    # Trend filters.
    candle_row(q.TTM_TREND, columns=HLC, repr="TTM_TREND(period=6)", name="TtmTrend", warmup=6,
               signature="(period=6)", docs={"batch": "Batch over input columns: high, low, close (all 1-D, equal length)."},
               getters={"period": 6}, accepted=[((1,), 1), ((MAX_PERIOD,), MAX_PERIOD)],
               errors=window_errors() + [((-1,), OverflowError, None, "period")]),
    candle_row(q.TTM_TREND, (1,), columns=HLC, repr="TTM_TREND(period=1)", name="TtmTrend", warmup=1),
    Row(q.VerticalHorizontalFilter, repr="VerticalHorizontalFilter(period=28)", warmup=29, fast="exact",
        signature="(period=28)", getters={"period": 28}, accepted=[((1,), 2), ((MAX_PERIOD,), MAX_PERIOD + 1)],
        errors=window_errors() + [((-1,), OverflowError, None, "period")]),
    Row(q.VerticalHorizontalFilter, (1,), repr="VerticalHorizontalFilter(period=1)", warmup=2, fast="exact"),
    Row(q.VerticalHorizontalFilter, (5,), repr="VerticalHorizontalFilter(period=5)", warmup=6, fast="exact"),
    candle_row(q.ChoppinessIndex, columns=HLC, repr="ChoppinessIndex(period=14)", warmup=14, signature="(period=14)",
               docs={"batch": "Batch over input columns high, low, close (all equal length)."},
               getters={"period": 14}, accepted=[((2,), 2), ((MAX_PERIOD,), MAX_PERIOD)],
               errors=below_two("choppiness index needs period >= 2")),
    candle_row(q.ChoppinessIndex, (2,), columns=HLC, repr="ChoppinessIndex(period=2)", warmup=2),
    # Regression family.
    *regression_rows(q.LinearRegression, "linear regression needs period >= 2"),
    *regression_rows(q.TSF, "time series forecast needs period >= 2"),
    *regression_rows(q.LINEARREG_INTERCEPT, "linear regression intercept needs period >= 2"),
    *regression_rows(q.LinRegSlope, "linear regression slope needs period >= 2"),
    *regression_rows(q.LinRegAngle, "linear regression slope needs period >= 2"),
    # Aroon.
    candle_row(q.Aroon, columns=HL, outputs=2, warmup=15, signature="(period=14)", getters={},
               accepted=[((1,), 2), ((MAX_PERIOD,), MAX_PERIOD + 1)],
               errors=window_errors() + [((-1,), OverflowError, None, "period")]),
    candle_row(q.Aroon, (1,), columns=HL, outputs=2, warmup=2),
    candle_row(q.AroonOscillator, columns=HL, repr="AroonOscillator(period=14)", warmup=15,
               signature="(period=14)", docs={"batch": HL_DOC}, getters={"period": 14, "value": None},
               accepted=[((1,), 2), ((MAX_PERIOD,), MAX_PERIOD + 1)], errors=window_errors()),
    candle_row(q.AroonOscillator, (3,), columns=HL, repr="AroonOscillator(period=3)", warmup=4),
    # Vortex and RWI.
    candle_row(q.Vortex, columns=HLC, outputs=2, repr="Vortex(period=14)", warmup=15, signature="(period=14)",
               docs={"update": "Returns `(plus, minus)` or `None` during warmup.",
                     "batch": "Batch over high/low/close input columns. Returns shape `(n, 2)` for `[plus, minus]`."},
               getters={"period": 14}, accepted=[((1,), 2), ((MAX_PERIOD,), MAX_PERIOD + 1)], errors=window_errors()),
    candle_row(q.Vortex, (1,), columns=HLC, outputs=2, repr="Vortex(period=1)", warmup=2),
    candle_row(q.RWI, columns=HLC, outputs=2, repr="RWI(period=14)", warmup=14, signature="(period=14)",
               docs={"update": "Returns `(high, low)` or `None` during warmup.",
                     "batch": "Batch over high/low/close input columns. Returns shape `(n, 2)` for `[high, low]`."},
               getters={"period": 14}, accepted=[((2,), 2), ((MAX_PERIOD,), MAX_PERIOD)],
               errors=window_errors() + [((1,), ValueError, "invalid period: RWI requires period >= 2")]),
    candle_row(q.RWI, (2,), columns=HLC, outputs=2, repr="RWI(period=2)", warmup=2),
    # Mass index: 2 * ema_period + sum_period - 2 candles to the first value.
    candle_row(q.MassIndex, columns=HL, repr="MassIndex(ema_period=9, sum_period=25)", warmup=41,
               signature="(ema_period=9, sum_period=25)", docs={"batch": HL_DOC},
               getters={"periods": (9, 25), "value": None},
               accepted=[((1, 1), 1), ((MAX_PERIOD, 1), 2 * MAX_PERIOD - 1)],
               errors=[((0, 25), ValueError, ZERO), ((9, 0), ValueError, ZERO),
                       ((MAX_PERIOD + 1, 0), ValueError, ZERO), ((MAX_PERIOD + 1, 25), ValueError, MAX),
                       ((9, HUGE), MemoryError, None), ((9, 2**64 - 1), MemoryError, None),
                       ((-1, 0), OverflowError, None, "ema_period"), ((9, 2.0), TypeError, None, "sum_period")]),
    candle_row(q.MassIndex, (1, 1), columns=HL, repr="MassIndex(ema_period=1, sum_period=1)", warmup=1),
    candle_row(q.MassIndex, (3, 4), columns=HL, repr="MassIndex(ema_period=3, sum_period=4)", warmup=8),
    # Trend efficiency.
    Row(q.TREND_STRENGTH_INDEX, repr="TREND_STRENGTH_INDEX(period=20)", name="TrendStrengthIndex", warmup=20,
        fast="exact", signature="(period=20)", getters={"period": 20},
        accepted=[((2,), 2), ((MAX_PERIOD,), MAX_PERIOD)],
        errors=window_errors() + [((1,), ValueError, "invalid period: period must be >= 2 for a regression"),
                                  ((-1,), OverflowError, None, "period")]),
    Row(q.TREND_STRENGTH_INDEX, (2,), repr="TREND_STRENGTH_INDEX(period=2)", name="TrendStrengthIndex", warmup=2,
        fast="exact"),
    Row(q.POLARIZED_FRACTAL_EFFICIENCY, name="PolarizedFractalEfficiency", warmup=15, fast="exact",
        signature="(period=10, smoothing=5)", getters={"period": 10, "smoothing": 5},
        accepted=[((1, 1), 2), ((MAX_PERIOD, MAX_PERIOD), 2 * MAX_PERIOD)],
        errors=[((0, 5), ValueError, ZERO), ((MAX_PERIOD + 1, 0), ValueError, MAX), ((10, 0), ValueError, ZERO),
                ((10, MAX_PERIOD + 1), ValueError, MAX), ((0, -1), OverflowError, None, "smoothing")]),
    Row(q.POLARIZED_FRACTAL_EFFICIENCY, (1, 1), name="PolarizedFractalEfficiency", warmup=2, fast="exact"),
    Row(q.POLARIZED_FRACTAL_EFFICIENCY, (4, 3), name="PolarizedFractalEfficiency", warmup=7, fast="exact"),
    Row(q.CTI, repr="CTI(period=20)", name="CorrelationTrendIndicator", warmup=20, fast="exact",
        signature="(period=20)", getters={"period": 20}, accepted=[((2,), 2), ((MAX_PERIOD,), MAX_PERIOD)],
        errors=below_two("CTI needs period >= 2")),
    Row(q.CTI, (2,), repr="CTI(period=2)", name="CorrelationTrendIndicator", warmup=2, fast="exact"),
    # Ichimoku: a row of five cells from the first candle on, each empty until its line exists.
    candle_row(q.Ichimoku, columns=HLC, outputs=5,
               repr="Ichimoku(tenkan_period=9, kijun_period=26, senkou_b_period=52, displacement=26)", warmup=1,
               signature="(tenkan_period=9, kijun_period=26, senkou_b_period=52, displacement=26)",
               getters={"periods": (9, 26, 52, 26)}, accepted=[((1, 2, 3, 1), 1), ((9, 26, 52, 500), 1)],
               errors=[((0, 26, 52, 26), ValueError, ZERO), ((9, 26, 52, 0), ValueError, ZERO),
                       ((0, 9, 9, 26), ValueError, ZERO), ((9, 9, 52, 26), ValueError, ICHIMOKU_ORDER),
                       ((9, 26, 26, 26), ValueError, ICHIMOKU_ORDER), ((26, 9, 52, 26), ValueError, ICHIMOKU_ORDER),
                       ((9, 26, HUGE, 26), MemoryError, None), ((9, 26, 52, HUGE), MemoryError, None),
                       ((9, 26, 52, -1), OverflowError, None, "displacement")]),
    candle_row(q.Ichimoku, (2, 3, 5, 1), columns=HLC, outputs=5,
               repr="Ichimoku(tenkan_period=2, kijun_period=3, senkou_b_period=5, displacement=1)", warmup=1),
    candle_row(q.Ichimoku, (3, 5, 8, 4), columns=HLC, outputs=5,
               repr="Ichimoku(tenkan_period=3, kijun_period=5, senkou_b_period=8, displacement=4)", warmup=1),
    # Stops over windows of highs and lows.
    candle_row(q.HiLoActivator, columns=HLC, repr="HiLoActivator(period=3)", warmup=4, signature="(period=3)",
               getters={"period": 3}, accepted=[((1,), 2), ((MAX_PERIOD,), MAX_PERIOD + 1)],
               errors=window_errors() + [((-1,), OverflowError, None, "period")]),
    candle_row(q.HiLoActivator, (1,), columns=HLC, repr="HiLoActivator(period=1)", warmup=2),
    candle_row(q.HiLoActivator, (7,), columns=HLC, repr="HiLoActivator(period=7)", warmup=8),
    candle_row(q.DonchianStop, columns=HL, outputs=2, repr="DonchianStop(period=10)", warmup=10,
               signature="(period=10)", getters={"period": 10}, accepted=[((1,), 1), ((MAX_PERIOD,), MAX_PERIOD)],
               errors=window_errors()),
    candle_row(q.DonchianStop, (1,), columns=HL, outputs=2, repr="DonchianStop(period=1)", warmup=1),
]

def ichimoku_window(tenkan, kijun, senkou_b, displacement):
    """The candles a fresh Ichimoku needs: the leading spans stand `displacement`
    rows after the longest window they read."""
    return senkou_b + displacement - 1


# The window rules (test_contract_windows.py) do not apply to these classes as they stand, for the reasons given.
ROWS = exempt(
    ROWS,
    memory={q.MassIndex: RECURSIVE, q.POLARIZED_FRACTAL_EFFICIENCY: RECURSIVE, q.HiLoActivator: STOP},
    window={
        # The first true range reads the close before.
        q.ChoppinessIndex: lambda r: r.make().warmup_period() + 1,
        q.Ichimoku: lambda r: ichimoku_window(*(r.args or (9, 26, 52, 26))),
    },
    one_value={
        q.VerticalHorizontalFilter: {(1,): WINDOW_OF_ONE},
    },
)
