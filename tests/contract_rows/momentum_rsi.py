import quorix as q
from contract import MAX, MAX_PERIOD, ZERO, Row, window_errors
from contract import exempt, RECURSIVE

NAN, INF = float("nan"), float("inf")
FACTOR = "invalid period: QQE factor must be a finite positive value"

ROWS = [
    Row(q.RSI, (14,), repr="RSI(period=14)", warmup=15, fast="kernel", tol=1e-12, n=1500,
        signature="(period=14)", getters={"period": 14, "value": None}, accepted=[((MAX_PERIOD,), MAX_PERIOD + 1)],
        errors=window_errors() + [((-1,), OverflowError, None, "period")]),
    Row(q.RSI, (1,), repr="RSI(period=1)", warmup=2, fast="kernel", tol=1e-12),
    Row(q.RSI, (3,), repr="RSI(period=3)", warmup=4, fast="kernel", tol=1e-12, n=700),
    Row(q.FisherRSI, (14,), repr="FisherRSI(period=14)", warmup=15, fast="exact",
        signature="(period=14)", getters={"period": 14}, errors=window_errors()),
    Row(q.FisherRSI, (9,), repr="FisherRSI(period=9)", warmup=10, fast="exact",
        getters={"period": 9}),
    Row(q.StochRSI, (), repr="StochRSI(rsi_period=14, stoch_period=14)", warmup=28, fast="exact",
        signature="(rsi_period=14, stoch_period=14)", getters={"periods": (14, 14), "value": None},
        errors=[((0, 5), ValueError, ZERO), ((5, 0), ValueError, ZERO), ((0, 0), ValueError, ZERO),
                ((MAX_PERIOD + 1, 5), ValueError, MAX), ((MAX_PERIOD + 1, 0), ValueError, ZERO),
                ((1, 2**62), MemoryError, None)]),
    Row(q.StochRSI, (5, 7), repr="StochRSI(rsi_period=5, stoch_period=7)", warmup=12,
        fast="exact", getters={"periods": (5, 7), "value": None}),
    Row(q.ConnorsRSI, (), repr="ConnorsRSI(period_rsi=3, period_streak=2, period_rank=100)",
        warmup=101, fast="exact", signature="(period_rsi=3, period_streak=2, period_rank=100)", getters={},
        errors=[((0, 2, 100), ValueError, ZERO), ((3, 0, 100), ValueError, ZERO), ((3, 2, 0), ValueError, ZERO),
                ((MAX_PERIOD + 1, 2, 0), ValueError, ZERO), ((MAX_PERIOD + 1, 2, 5), ValueError, MAX),
                ((3, MAX_PERIOD + 1, 5), ValueError, MAX), ((3, 2, 2**64 - 1), MemoryError, None)]),
    Row(q.ConnorsRSI, (3, 2, 20), repr="ConnorsRSI(period_rsi=3, period_streak=2, period_rank=20)",
        warmup=21, fast="exact"),
    Row(q.ConnorsRSI, (5, 10, 3), repr="ConnorsRSI(period_rsi=5, period_streak=10, period_rank=3)",
        warmup=12, fast="exact"),
    Row(q.QQE, (), outputs=2, repr=None, warmup=72, signature="(rsi_period=14, smoothing=5, factor=4.236)",
        docs={"update": "Returns `(rsi_ma, trailing_line)` or `None` during warmup.",
              "batch": "Batch over a series of closes. Returns shape `(n, 2)` with columns\n"
                       "`[rsi_ma, trailing_line]`. Warmup rows are NaN."},
        getters={"factor": 4.236},
        accepted=[({"rsi_period": MAX_PERIOD // 2}, None), ({"factor": 5e-324}, None)],
        errors=[((0, 5, 4.236), ValueError, ZERO), ((14, 0, 4.236), ValueError, ZERO),
                ((0, 5, 0.0), ValueError, ZERO), ((14, 5, 0.0), ValueError, FACTOR),
                ((MAX_PERIOD + 1, 5, 0.0), ValueError, FACTOR), ((MAX_PERIOD // 2 + 1, 5), ValueError, MAX),
                ((14, MAX_PERIOD + 1), ValueError, MAX),
                ({"rsi_period": MAX_PERIOD // 2 + 1}, ValueError, MAX),
                ({"rsi_period": 0, "factor": NAN}, ValueError, ZERO),
                ({"smoothing": 0, "factor": -1.0}, ValueError, ZERO),
                ({"rsi_period": MAX_PERIOD + 1, "factor": INF}, ValueError, FACTOR),
                ({"factor": -0.0}, ValueError, FACTOR), ({"factor": NAN}, ValueError, FACTOR),
                ({"smoothing": MAX_PERIOD + 1}, ValueError, MAX), ({"factor": "x"}, TypeError, None, "factor")]),
    Row(q.QQE, (3, 2, 4.236), outputs=2, repr=None, warmup=14, getters={"factor": 4.236}),
    Row(q.DerivativeOscillator, (), repr=None, warmup=29, fast="exact",
        signature="(rsi_period=14, smooth1=5, smooth2=3, signal_period=9)", getters={},
        errors=[((0, 5, 3, 9), ValueError, ZERO), ((14, 0, 3, 9), ValueError, ZERO),
                ((14, 5, 0, 9), ValueError, ZERO), ((14, 5, 3, 0), ValueError, ZERO),
                ((MAX_PERIOD + 1, 5, 3, 0), ValueError, ZERO), ((MAX_PERIOD + 1, 5, 3, 9), ValueError, MAX),
                ((14, MAX_PERIOD + 1, 3, 9), ValueError, MAX), ((14, 5, 3, MAX_PERIOD + 1), ValueError, MAX),
                ({"signal_period": MAX_PERIOD + 1}, ValueError, MAX),
                ({"smooth1": MAX_PERIOD + 1, "smooth2": 0}, ValueError, ZERO)]),
    Row(q.DerivativeOscillator, (5, 3, 2, 4), repr=None, warmup=12, fast="exact"),
    Row(q.CMO, (14,), repr="CMO(period=14)", warmup=15, fast="exact", signature="(period=14)",
        getters={"period": 14, "value": None}, accepted=[((MAX_PERIOD,), MAX_PERIOD + 1)], errors=window_errors()),
    Row(q.CMO, (5,), repr="CMO(period=5)", warmup=6, fast="exact", getters={"period": 5, "value": None}),
    Row(q.CMO, (1,), repr="CMO(period=1)", warmup=2, fast="exact"),
]

# The window rules (test_contract_windows.py) do not apply to these classes as they stand, for the reasons given.
ROWS = exempt(
    ROWS,
    memory={
        q.RSI: RECURSIVE,
        q.FisherRSI: RECURSIVE,
        q.StochRSI: RECURSIVE,
        q.ConnorsRSI: RECURSIVE,
        q.QQE: RECURSIVE,
        q.DerivativeOscillator: RECURSIVE,
    },
)
