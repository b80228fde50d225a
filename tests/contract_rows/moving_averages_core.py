import quorix as q
from contract import Row

ZERO = "period must be greater than zero"
MAX = "invalid period: period exceeds the maximum supported window length (see MAX_PERIOD)"


def period_errors():
    return [((0,), ValueError, ZERO), ((16777217,), ValueError, MAX)]


ROWS = [
    Row(q.EMA, (3,), repr="EMA(period=3)", name="EMA", warmup=3, fast="kernel", tol=1e-12, errors=period_errors()),
    Row(q.EMA, (1,), repr="EMA(period=1)", name="EMA", warmup=1, fast="kernel", tol=1e-12),
    Row(q.EMA, (20,), repr="EMA(period=20)", name="EMA", warmup=20, fast="kernel", tol=1e-12, n=700),
    Row(q.WMA, (3,), repr="WMA(period=3)", name="WMA", warmup=3, fast="kernel", tol=1e-12, errors=period_errors()),
    Row(q.WMA, (1,), repr="WMA(period=1)", name="WMA", warmup=1, fast="kernel", tol=1e-12),
    Row(q.WMA, (10,), repr="WMA(period=10)", name="WMA", warmup=10, fast="kernel", tol=1e-12, n=700),
    Row(q.SMMA, (3,), repr="SMMA(period=3)", name="SMMA", warmup=3, fast="kernel", tol=1e-12, errors=period_errors()),
    Row(q.SMMA, (14,), repr="SMMA(period=14)", name="SMMA", warmup=14, fast="kernel", tol=1e-12),
    Row(q.DEMA, (3,), repr="DEMA(period=3)", name="DEMA", warmup=5, fast="kernel", tol=1e-12, errors=period_errors()),
    Row(q.DEMA, (12,), repr="DEMA(period=12)", name="DEMA", warmup=23, fast="kernel", tol=1e-12, n=1200),
    Row(q.TEMA, (3,), repr="TEMA(period=3)", name="TEMA", warmup=7, fast="kernel", tol=1e-12, errors=period_errors()),
    Row(q.TEMA, (10,), repr="TEMA(period=10)", name="TEMA", warmup=28, fast="kernel", tol=1e-12, n=1200),
    Row(q.TRIMA, (4,), repr="TRIMA(period=4)", name="TRIMA", warmup=4, fast="kernel", tol=1e-12,
        errors=period_errors()),
    Row(q.TRIMA, (9,), repr="TRIMA(period=9)", name="TRIMA", warmup=9, fast="kernel", tol=1e-12, n=700),
    Row(q.HMA, (4,), repr="HMA(period=4)", name="HMA", warmup=5, fast="kernel", tol=1e-11, errors=period_errors()),
    Row(q.HMA, (16,), repr="HMA(period=16)", name="HMA", warmup=19, fast="kernel", tol=1e-11, n=900),
    Row(q.EHMA, (), repr="EHMA(period=9)", name="EHMA", warmup=11, fast="exact", errors=period_errors()),
    Row(q.EHMA, (4,), repr="EHMA(period=4)", name="EHMA", warmup=5, fast="exact"),
    Row(q.VWMA, (3,), kind="candle", columns=("close", "volume"), repr="VWMA(period=3)", name="VWMA", warmup=3,
        errors=period_errors()),
    Row(q.VWMA, (20,), kind="candle", columns=("close", "volume"), repr="VWMA(period=20)", name="VWMA",
        warmup=20),
    Row(q.ZLEMA, (3,), repr="ZLEMA(period=3)", name="ZLEMA", warmup=4, fast="exact", errors=period_errors()),
    Row(q.ZLEMA, (10,), repr="ZLEMA(period=10)", name="ZLEMA", warmup=14, fast="exact"),
    Row(q.ZeroLagMACD, (), repr="ZeroLagMACD(fast=12, slow=26, signal=9)", name="ZeroLagMACD", warmup=50,
        errors=[((0,), ValueError, ZERO), ((12, 26, 0), ValueError, ZERO),
                ((26, 26), ValueError, "invalid period: ZeroLagMACD fast period must be strictly less than slow"),
                ((12, 26, 16777217), ValueError, MAX), ((12, 16777217), ValueError, MAX)]),
    Row(q.ZeroLagMACD, (3, 5, 2), repr="ZeroLagMACD(fast=3, slow=5, signal=2)", name="ZeroLagMACD", warmup=8),
]
