import quorix as q
from contract import Row

MAX = "invalid period: period exceeds the maximum supported window length (see MAX_PERIOD)"

ROWS = [
    Row(q.SMA, (3,), repr="SMA(period=3)", name="SMA", warmup=3, fast="kernel", tol=1e-12,
        errors=[((0,), ValueError, "period must be greater than zero"), ((16777217,), ValueError, MAX)]),
    Row(q.SMA, (1,), repr="SMA(period=1)", name="SMA", warmup=1, fast="kernel", tol=1e-12),
    Row(q.SMA, (20,), repr="SMA(period=20)", name="SMA", warmup=20, fast="kernel", tol=1e-12, n=700),
]
