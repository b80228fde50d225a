import quorix as q
from contract import MAX, MAX_PERIOD, ZERO, Row, window_errors
from contract import exempt, RECURSIVE

ZLM_ORDER = "invalid period: ZeroLagMACD fast period must be strictly less than slow"
VWMA_BATCH = "Batch over close + volume series (both 1-D, equal length)."

ROWS = [
    Row(q.EMA, (3,), repr="EMA(period=3)", warmup=3, fast="kernel", tol=1e-13, signature="(period)",
        getters={"period": 3, "alpha": 0.5, "value": None}, accepted=[((MAX_PERIOD,), MAX_PERIOD)],
        errors=window_errors()),
    Row(q.EMA, (1,), repr="EMA(period=1)", warmup=1, fast="kernel", tol=1e-13,
        getters={"period": 1, "alpha": 1.0, "value": None}),
    Row(q.EMA, (9,), repr="EMA(period=9)", warmup=9, fast="kernel", tol=1e-13,
        getters={"period": 9, "alpha": 0.2, "value": None}),
    Row(q.EMA, (20,), repr="EMA(period=20)", warmup=20, fast="kernel", tol=1e-13, n=3000),
    Row(q.WMA, (3,), repr="WMA(period=3)", warmup=3, fast="kernel", tol=1e-12, signature="(period)",
        getters={"period": 3, "value": None}, errors=window_errors()),
    Row(q.WMA, (1,), repr="WMA(period=1)", warmup=1, fast="kernel", tol=1e-12),
    Row(q.WMA, (10,), repr="WMA(period=10)", warmup=10, fast="kernel", tol=1e-12, n=3000),
    Row(q.SMMA, (3,), repr="SMMA(period=3)", warmup=3, fast="kernel", tol=1e-13, signature="(period)",
        getters={"period": 3, "value": None}, errors=window_errors()),
    Row(q.SMMA, (14,), repr="SMMA(period=14)", warmup=14, fast="kernel", tol=1e-13, n=3000),
    Row(q.DEMA, (3,), repr="DEMA(period=3)", warmup=5, fast="kernel", tol=1e-12, signature="(period)",
        getters={"period": 3}, errors=window_errors()),
    Row(q.DEMA, (12,), repr="DEMA(period=12)", warmup=23, fast="kernel", tol=1e-12, n=3000),
    Row(q.TEMA, (3,), repr="TEMA(period=3)", warmup=7, fast="kernel", tol=1e-12, signature="(period)",
        getters={"period": 3}, errors=window_errors()),
    Row(q.TEMA, (10,), repr="TEMA(period=10)", warmup=28, fast="kernel", tol=1e-12, n=3000),
    Row(q.TRIMA, (4,), repr="TRIMA(period=4)", warmup=4, fast="kernel", tol=1e-12,
        signature="(period)", getters={"period": 4, "value": None}, errors=window_errors()),
    Row(q.TRIMA, (9,), repr="TRIMA(period=9)", warmup=9, fast="kernel", tol=1e-12, n=3000),
    Row(q.HMA, (4,), repr="HMA(period=4)", warmup=5, fast="kernel", tol=1e-11, signature="(period)",
        getters={"period": 4}, errors=window_errors()),
    Row(q.HMA, (3,), repr="HMA(period=3)", warmup=4, fast="kernel", tol=1e-11),
    Row(q.HMA, (16,), repr="HMA(period=16)", warmup=19, fast="kernel", tol=1e-11, n=3000),
    Row(q.EHMA, (), repr="EHMA(period=9)", warmup=11, fast="exact", signature="(period=9)",
        getters={"period": 9}, errors=window_errors()),
    Row(q.EHMA, (4,), repr="EHMA(period=4)", warmup=5, fast="exact"),
    Row(q.VWMA, (3,), kind="candle", columns=("close", "volume"), repr="VWMA(period=3)", warmup=3,
        signature="(period)", docs={"batch": VWMA_BATCH}, getters={"period": 3, "value": None},
        errors=window_errors()),
    Row(q.VWMA, (20,), kind="candle", columns=("close", "volume"), repr="VWMA(period=20)",
        warmup=20),
    Row(q.ZLEMA, (3,), repr="ZLEMA(period=3)", warmup=4, fast="exact", signature="(period)",
        getters={"period": 3, "lag": 1, "value": None}, errors=window_errors()),
    Row(q.ZLEMA, (10,), repr="ZLEMA(period=10)", warmup=14, fast="exact",
        getters={"period": 10, "lag": 4, "value": None}),
    Row(q.ZeroLagMACD, (), outputs=3, repr="ZeroLagMACD(fast=12, slow=26, signal=9)",
        warmup=50, signature="(fast=12, slow=26, signal=9)", getters={},
        errors=[((0,), ValueError, ZERO), ((12, 26, 0), ValueError, ZERO), ((26, 26), ValueError, ZLM_ORDER),
                ((12, 26, MAX_PERIOD + 1), ValueError, MAX), ((12, MAX_PERIOD + 1), ValueError, MAX),
                ((26, 26, 0), ValueError, ZERO), ((0, 0), ValueError, ZERO),
                ((MAX_PERIOD + 2, MAX_PERIOD + 1), ValueError, ZLM_ORDER),
                ((30, 20, MAX_PERIOD + 1), ValueError, ZLM_ORDER),
                ((MAX_PERIOD, MAX_PERIOD + 1), ValueError, MAX)]),
    Row(q.ZeroLagMACD, (3, 5, 2), outputs=3, repr="ZeroLagMACD(fast=3, slow=5, signal=2)",
        warmup=8),
    Row(q.ZeroLagMACD, kwargs={"slow": 30}, outputs=3, repr="ZeroLagMACD(fast=12, slow=30, signal=9)"),
]

# The window rules (test_contract_windows.py) do not apply to these classes as they stand, for the reasons given.
ROWS = exempt(
    ROWS,
    memory={
        q.EMA: RECURSIVE,
        q.SMMA: RECURSIVE,
        q.DEMA: RECURSIVE,
        q.TEMA: RECURSIVE,
        q.EHMA: RECURSIVE,
        q.ZLEMA: RECURSIVE,
        q.ZeroLagMACD: RECURSIVE,
    },
)
