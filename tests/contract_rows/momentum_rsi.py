import quorix as q
from contract import Row

ZERO = "period must be greater than zero"
MAX = "invalid period: period exceeds the maximum supported window length (see MAX_PERIOD)"
FACTOR = "invalid period: QQE factor must be a finite positive value"

ROWS = [
    Row(q.RSI, (14,), repr="RSI(period=14)", name="RSI", warmup=15, fast="kernel", tol=1e-12, n=1500,
        errors=[((0,), ValueError, ZERO), ((16777217,), ValueError, MAX)]),
    Row(q.RSI, (1,), repr="RSI(period=1)", name="RSI", warmup=2, fast="kernel", tol=1e-12),
    Row(q.RSI, (3,), repr="RSI(period=3)", name="RSI", warmup=4, fast="kernel", tol=1e-12, n=700),
    Row(q.FisherRSI, (14,), repr="FisherRSI(period=14)", name="FisherRSI", warmup=15, fast="exact",
        errors=[((0,), ValueError, ZERO), ((16777217,), ValueError, MAX)]),
    Row(q.StochRSI, (5, 7), repr="StochRSI(rsi_period=5, stoch_period=7)", name="StochRSI", warmup=12,
        fast="exact",
        errors=[((0, 5), ValueError, ZERO), ((5, 0), ValueError, ZERO), ((0, 0), ValueError, ZERO),
                ((16777217, 5), ValueError, MAX), ((16777217, 0), ValueError, ZERO)]),
    Row(q.ConnorsRSI, (3, 2, 20), repr="ConnorsRSI(period_rsi=3, period_streak=2, period_rank=20)",
        name="ConnorsRSI", warmup=21, fast="exact",
        errors=[((0, 2, 100), ValueError, ZERO), ((3, 0, 100), ValueError, ZERO), ((3, 2, 0), ValueError, ZERO),
                ((16777217, 2, 0), ValueError, ZERO), ((16777217, 2, 5), ValueError, MAX),
                ((3, 16777217, 5), ValueError, MAX)]),
    Row(q.ConnorsRSI, (5, 10, 3), repr="ConnorsRSI(period_rsi=5, period_streak=10, period_rank=3)",
        name="ConnorsRSI", warmup=12, fast="exact"),
    Row(q.QQE, (3, 2, 4.236), repr=None, name="QQE", warmup=14,
        errors=[((0, 5, 4.236), ValueError, ZERO), ((14, 0, 4.236), ValueError, ZERO),
                ((0, 5, 0.0), ValueError, ZERO), ((14, 5, 0.0), ValueError, FACTOR),
                ((16777217, 5, 0.0), ValueError, FACTOR), ((8388609, 5), ValueError, MAX),
                ((14, 16777217), ValueError, MAX)]),
    Row(q.DerivativeOscillator, (5, 3, 2, 4), repr=None, name="DerivativeOscillator", warmup=12, fast="exact",
        errors=[((0, 5, 3, 9), ValueError, ZERO), ((14, 0, 3, 9), ValueError, ZERO),
                ((14, 5, 0, 9), ValueError, ZERO), ((14, 5, 3, 0), ValueError, ZERO),
                ((16777217, 5, 3, 0), ValueError, ZERO), ((16777217, 5, 3, 9), ValueError, MAX),
                ((14, 16777217, 3, 9), ValueError, MAX), ((14, 5, 3, 16777217), ValueError, MAX)]),
    Row(q.CMO, (14,), repr="CMO(period=14)", name="CMO", warmup=15, fast="exact",
        errors=[((0,), ValueError, ZERO), ((16777217,), ValueError, MAX)]),
    Row(q.CMO, (1,), repr="CMO(period=1)", name="CMO", warmup=2, fast="exact"),
]
