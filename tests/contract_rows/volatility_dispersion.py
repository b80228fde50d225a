import quorix as q
from contract import MAX, MAX_PERIOD, ZERO, Row, window_errors
from contract import exempt, RECURSIVE
from contract import WINDOW_OF_ONE

RVI_MIN = "invalid period: RVI period must be >= 2"

ROWS = [
    Row(q.StdDev, (), repr="StdDev(period=20)", warmup=20, fast="exact", signature="(period=20)",
        getters={"period": 20, "value": None}, accepted=[((MAX_PERIOD,), MAX_PERIOD)],
        errors=window_errors() + [({"period": -1}, OverflowError, None, "period")]),
    Row(q.StdDev, (1,), repr="StdDev(period=1)", warmup=1, fast="exact", getters={"period": 1, "value": None}),
    Row(q.StdDev, (6,), repr="StdDev(period=6)", warmup=6, fast="exact"),
    Row(q.UlcerIndex, (), repr="UlcerIndex(period=14)", warmup=27, fast="exact", signature="(period=14)",
        getters={"period": 14, "value": None}, accepted=[((MAX_PERIOD,), 2 * MAX_PERIOD - 1)],
        errors=window_errors() + [({"period": "3"}, TypeError, None, "period")]),
    Row(q.UlcerIndex, (1,), repr="UlcerIndex(period=1)", warmup=1, fast="exact"),
    Row(q.UlcerIndex, (3,), repr="UlcerIndex(period=3)", warmup=5, fast="exact", getters={"period": 3, "value": None}),
    Row(q.ChaikinVolatility, (), kind="candle", columns=("high", "low"),
        repr="ChaikinVolatility(ema_period=10, roc_period=10)", warmup=20, signature="(ema_period=10, roc_period=10)",
        docs={"batch": "Batch over input columns high, low (both equal length)."}, getters={"periods": (10, 10)},
        accepted=[((MAX_PERIOD, MAX_PERIOD), 2 * MAX_PERIOD)],
        errors=[((0, 10), ValueError, ZERO), ((MAX_PERIOD + 1, 10), ValueError, MAX), ((10, 0), ValueError, ZERO),
                ((10, MAX_PERIOD + 1), ValueError, MAX), ((MAX_PERIOD + 1, 0), ValueError, MAX),
                ((0, MAX_PERIOD + 1), ValueError, ZERO), ({"roc_period": -2}, OverflowError, None, "roc_period")]),
    Row(q.ChaikinVolatility, (5, 3), kind="candle", columns=("high", "low"),
        repr="ChaikinVolatility(ema_period=5, roc_period=3)", warmup=8, getters={"periods": (5, 3)}),
    Row(q.ChaikinVolatility, (1, 1), kind="candle", columns=("high", "low"),
        repr="ChaikinVolatility(ema_period=1, roc_period=1)", warmup=2),
    Row(q.RVIVolatility, (), repr="RVIVolatility(period=10)", warmup=19, fast="exact", signature="(period=10)",
        getters={"period": 10, "value": None}, accepted=[((2,), 3), ((MAX_PERIOD,), 2 * MAX_PERIOD - 1)],
        errors=[((0,), ValueError, ZERO), ((1,), ValueError, RVI_MIN), ((MAX_PERIOD + 1,), ValueError, MAX),
                ({"period": 1.0}, TypeError, None, "period")]),
    Row(q.RVIVolatility, (2,), repr="RVIVolatility(period=2)", warmup=3, fast="exact",
        getters={"period": 2, "value": None}),
]

# The window rules (test_contract_windows.py) do not apply to these classes as they stand, for the reasons given.
ROWS = exempt(
    ROWS,
    memory={q.ChaikinVolatility: RECURSIVE, q.RVIVolatility: RECURSIVE},
    one_value={
        q.StdDev: {(1,): WINDOW_OF_ONE},
        q.UlcerIndex: {(1,): WINDOW_OF_ONE},
    },
)
