import quorix as q
from contract import MAX, MAX_PERIOD, ZERO, Row, window_errors
from contract import exempt, HOLDS, RECURSIVE
from contract import TWO_POINTS, WINDOW_OF_ONE

HLC = ("high", "low", "close")
OHLC = ("open", "high", "low", "close")
OHLC_EQUAL = "open, high, low and close must be equal length"
LINREG_MIN = "invalid period: linear regression needs period >= 2"
TSF_MIN = "invalid period: TSF oscillator needs period >= 2"
RVI_MIN = "invalid period: RVI period must be >= 2"
PROJECTION_MIN = "invalid period: projection bands need period >= 2"
PROJECTION_DOC = "Batch over input columns: high, low, close (all 1-D, equal length)."
QSTICK_DOC = "Batch over open/close input columns (Qstick reads the body close-open)."


def candle_row(cls, args=(), **kw):
    return Row(cls, args, kind="candle", **kw)


ROWS = [
    Row(q.CFO, repr="CFO(period=14)", warmup=14, fast="exact", signature="(period=14)", getters={"period": 14},
        accepted=[((2,), 2), ((MAX_PERIOD,), MAX_PERIOD)],
        errors=[((0,), ValueError, ZERO), ((MAX_PERIOD + 1,), ValueError, MAX), ((1,), ValueError, LINREG_MIN),
                (({"period": -1}), OverflowError, None, "period"), ((2.0,), TypeError, None, "period")]),
    Row(q.CFO, (2,), repr="CFO(period=2)", warmup=2, fast="exact"),
    Row(q.CFO, (5,), repr="CFO(period=5)", warmup=5, fast="exact", n=1000),
    # period 0 takes the class's own minimum text, before the MAX_PERIOD test.
    Row(q.TsfOscillator, repr="TsfOscillator(period=14)", warmup=14, fast="exact", signature="(period=14)",
        getters={"period": 14}, accepted=[((2,), 2), ((MAX_PERIOD,), MAX_PERIOD)],
        errors=[((0,), ValueError, TSF_MIN), ((1,), ValueError, TSF_MIN), ((MAX_PERIOD + 1,), ValueError, MAX)]),
    Row(q.TsfOscillator, (3,), repr="TsfOscillator(period=3)", warmup=3, fast="exact", n=1000),
    candle_row(q.RVI, columns=OHLC, length_message=OHLC_EQUAL, repr="RVI(period=10)", warmup=13,
               signature="(period=10)", getters={"period": 10},
               accepted=[((1,), 4), ((MAX_PERIOD,), MAX_PERIOD + 3)], errors=window_errors()),
    candle_row(q.RVI, (1,), columns=OHLC, length_message=OHLC_EQUAL, repr="RVI(period=1)", warmup=4),
    # Both arguments are converted before any check; the index's own checks
    # (MAX_PERIOD before 1) come between the zero tests and linreg_period's.
    candle_row(q.Inertia, columns=OHLC, length_message=OHLC_EQUAL, repr="Inertia(rvi_period=14, linreg_period=20)",
               warmup=46, signature="(rvi_period=14, linreg_period=20)", getters={},
               accepted=[((2, 2), 4), ((MAX_PERIOD, MAX_PERIOD), 3 * MAX_PERIOD - 2)],
               errors=[((0, 20), ValueError, ZERO), ((14, 0), ValueError, ZERO), ((0, 1), ValueError, ZERO),
                       ((1, 0), ValueError, ZERO), ((MAX_PERIOD + 1, 1), ValueError, MAX),
                       ((1, 1), ValueError, RVI_MIN), ((1, MAX_PERIOD + 1), ValueError, RVI_MIN),
                       ((2, 1), ValueError, LINREG_MIN), ((2, MAX_PERIOD + 1), ValueError, MAX),
                       ((0, -1), OverflowError, None, "linreg_period"),
                       ((-1, 0), OverflowError, None, "rvi_period"),
                       ((14, 2.5), TypeError, None, "linreg_period")]),
    candle_row(q.Inertia, (2, 2), columns=OHLC, length_message=OHLC_EQUAL,
               repr="Inertia(rvi_period=2, linreg_period=2)", warmup=4),
    candle_row(q.Inertia, (3, 5), columns=OHLC, length_message=OHLC_EQUAL,
               repr="Inertia(rvi_period=3, linreg_period=5)", warmup=9, n=1000),
    candle_row(q.ProjectionOscillator, columns=HLC, repr="ProjectionOscillator(period=14)", warmup=14,
               signature="(period=14)", docs={"batch": PROJECTION_DOC}, getters={"period": 14},
               accepted=[((2,), 2), ((MAX_PERIOD,), MAX_PERIOD)],
               errors=[((0,), ValueError, PROJECTION_MIN), ((1,), ValueError, PROJECTION_MIN),
                       ((MAX_PERIOD + 1,), ValueError, MAX)]),
    candle_row(q.ProjectionOscillator, (2,), columns=HLC, repr="ProjectionOscillator(period=2)", warmup=2),
    candle_row(q.PGO, columns=HLC, length_message="high, low and close must be equal length", repr="PGO(period=14)",
               warmup=14, signature="(period=14)", getters={"period": 14},
               accepted=[((1,), 1), ((MAX_PERIOD,), MAX_PERIOD)], errors=window_errors()),
    candle_row(q.PGO, (1,), columns=HLC, length_message="high, low and close must be equal length",
               repr="PGO(period=1)", warmup=1),
    Row(q.DPO, repr="DPO(period=20)", warmup=20, fast="exact", signature="(period=20)",
        getters={"period": 20, "shift": 11, "value": None},
        accepted=[((1,), 2), ((2,), 3), ((3,), 3), ((MAX_PERIOD,), MAX_PERIOD)], errors=window_errors()),
    Row(q.DPO, (1,), repr="DPO(period=1)", warmup=2, fast="exact", getters={"period": 1, "shift": 1, "value": None}),
    Row(q.DPO, (2,), repr="DPO(period=2)", warmup=3, fast="exact", getters={"period": 2, "shift": 2, "value": None}),
    Row(q.DPO, (7,), repr="DPO(period=7)", warmup=7, fast="exact", n=1000),
    Row(q.DisparityIndex, repr="DisparityIndex(period=14)", warmup=14, fast="exact", signature="(period=14)",
        getters={"period": 14}, accepted=[((1,), 1), ((MAX_PERIOD,), MAX_PERIOD)], errors=window_errors()),
    Row(q.DisparityIndex, (1,), repr="DisparityIndex(period=1)", warmup=1, fast="exact"),
    Row(q.DisparityIndex, (3,), repr="DisparityIndex(period=3)", warmup=3, fast="exact", n=1000),
    # No repr of its own: the interpreter's default.
    candle_row(q.Qstick, columns=("open", "close"), length_message="open, close must be equal length", warmup=10,
               signature="(period=10)", docs={"batch": QSTICK_DOC}, getters={"period": 10},
               accepted=[((1,), 1), ((MAX_PERIOD,), MAX_PERIOD)], errors=window_errors()),
    candle_row(q.Qstick, (1,), columns=("open", "close"), length_message="open, close must be equal length",
               warmup=1),
]

# The window rules (test_contract_windows.py) do not apply to these classes as they stand, for the reasons given.
ROWS = exempt(
    ROWS,
    memory={q.Inertia: RECURSIVE, q.PGO: RECURSIVE, q.RVI: HOLDS},
    one_value={
        q.CFO: {(2,): TWO_POINTS},
        q.DisparityIndex: {(1,): WINDOW_OF_ONE},
    },
)
