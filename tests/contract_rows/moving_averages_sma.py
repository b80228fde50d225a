import quorix as q
from contract import MAX_PERIOD, Row, window_errors

ROWS = [
    Row(q.SMA, (3,), repr="SMA(period=3)", warmup=3, fast="kernel", tol=1e-12, signature="(period)",
        getters={"period": 3, "value": None}, accepted=[((MAX_PERIOD,), MAX_PERIOD)], errors=window_errors()),
    Row(q.SMA, (1,), repr="SMA(period=1)", warmup=1, fast="kernel", tol=1e-12,
        getters={"period": 1, "value": None}),
    Row(q.SMA, (20,), repr="SMA(period=20)", warmup=20, fast="kernel", tol=1e-12, n=700),
]
