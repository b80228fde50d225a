import quorix as q
from contract import MAX, MAX_PERIOD, ZERO, Row, window_errors

HLCV = ("high", "low", "close", "volume")
HLCV_DOC = "Batch over input columns: high, low, close, volume (all equal length)."
NEEDS = "invalid period: Chaikin Oscillator needs fast < slow"

ROWS = [
    Row(q.ADL, (), kind="candle", columns=HLCV, repr="ADL()", warmup=1, signature="()",
        docs={"batch": HLCV_DOC}, getters={"value": None}),
    Row(q.ChaikinOscillator, (), kind="candle", columns=HLCV, repr="ChaikinOscillator(fast=3, slow=10)",
        warmup=10, fast="kernel", tol=1e-12, applies_none=True, n=1200,
        signature="(fast=3, slow=10)", docs={"batch": HLCV_DOC}, getters={"periods": (3, 10)},
        accepted=[((1, MAX_PERIOD), MAX_PERIOD), ((1, 2), 2)],
        errors=[((0, 0), ValueError, ZERO), ((0, 10), ValueError, ZERO), ((3, 0), ValueError, ZERO),
                ((MAX_PERIOD + 5, 0), ValueError, ZERO), ((5, 5), ValueError, NEEDS), ((6, 5), ValueError, NEEDS),
                ((MAX_PERIOD + 2, MAX_PERIOD + 1), ValueError, NEEDS), ((1, MAX_PERIOD + 1), ValueError, MAX),
                ((MAX_PERIOD + 1, MAX_PERIOD + 2), ValueError, MAX),
                ((-1, 10), OverflowError, "can't convert negative int to unsigned", "fast"),
                ({"slow": 2.5}, TypeError, "'float' object cannot be interpreted as an integer", "slow")]),
    Row(q.ChaikinOscillator, (1, 2), kind="candle", columns=HLCV, repr="ChaikinOscillator(fast=1, slow=2)",
        warmup=2, fast="kernel", tol=1e-12, applies_none=True),
    Row(q.ChaikinOscillator, (5, 21), kind="candle", columns=HLCV, repr="ChaikinOscillator(fast=5, slow=21)",
        warmup=21, fast="kernel", tol=1e-12, applies_none=True, n=1100),
]
