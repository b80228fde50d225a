import quorix as q
from contract import MAX, MAX_PERIOD, ZERO, Row, window_errors
from contract import exempt, RECURSIVE

HLC = ("high", "low", "close")
HLC_DOC = "Batch over input columns: high, low, close (all 1-D, equal length)."
MULT = "multiplier must be greater than zero"
HLC_CHECK = "high, low, close must be finite with low <= close <= high"
NAN, INF = float("nan"), float("inf")


def multiplier_errors(lead):
    """Multipliers that fail, tested before any period: `lead` are the periods."""
    return [(lead + (m,), ValueError, MULT) for m in (0.0, -0.0, -1.0, NAN, INF, -INF)]


ROWS = [
    Row(q.ATR, (), kind="candle", columns=HLC, repr="ATR(period=14)", warmup=14, fast="kernel", tol=1e-12,
        column_error=HLC_CHECK,
        signature="(period=14)", docs={"batch": HLC_DOC}, getters={"period": 14},
        accepted=[((MAX_PERIOD,), MAX_PERIOD), ((1,), 1)],
        errors=window_errors() + [
            ((-1,), OverflowError, "can't convert negative int to unsigned", "period"),
            ((1.5,), TypeError, "'float' object cannot be interpreted as an integer", "period")]),
    Row(q.ATR, (1,), kind="candle", columns=HLC, repr="ATR(period=1)", warmup=1, fast="kernel", tol=1e-12,
        column_error=HLC_CHECK),
    Row(q.ATR, (3,), kind="candle", columns=HLC, repr="ATR(period=3)", warmup=3, fast="kernel", tol=1e-12,
        n=1100, column_error=HLC_CHECK),
    Row(q.NATR, (), kind="candle", columns=HLC, repr="NATR(period=14)", warmup=14, signature="(period=14)",
        docs={"batch": HLC_DOC}, getters={"period": 14, "value": None}, accepted=[((MAX_PERIOD,), MAX_PERIOD)],
        errors=window_errors()),
    Row(q.NATR, (1,), kind="candle", columns=HLC, repr="NATR(period=1)", warmup=1),
    Row(q.VolatilityRatio, (), kind="candle", columns=HLC, repr="VolatilityRatio(period=14)", warmup=16,
        signature="(period=14)", docs={"batch": HLC_DOC}, getters={"period": 14},
        accepted=[((MAX_PERIOD,), MAX_PERIOD + 2)], errors=window_errors()),
    Row(q.VolatilityRatio, (1,), kind="candle", columns=HLC, repr="VolatilityRatio(period=1)", warmup=3),
    Row(q.AtrBands, (), kind="candle", columns=HLC, outputs=3, warmup=14, signature="(period=14, multiplier=3.0)",
        getters={}, accepted=[((14, 5e-324), 14), ((MAX_PERIOD,), MAX_PERIOD)],
        errors=multiplier_errors((14,)) + [((0, 0.0), ValueError, MULT)] + window_errors() + [
            ({"multiplier": "x"}, TypeError, "must be real number, not str", "multiplier")]),
    Row(q.AtrBands, (1, 0.5), kind="candle", columns=HLC, outputs=3, warmup=1),
    Row(q.StarcBands, (), kind="candle", columns=HLC, outputs=3, warmup=15,
        signature="(sma_period=6, atr_period=15, multiplier=2.0)", getters={}, accepted=[((9, 2, 1e-300), 9)],
        errors=multiplier_errors((6, 15)) + [
            ((0, 0, NAN), ValueError, MULT), ((0, 15), ValueError, ZERO), ((0, MAX_PERIOD + 1), ValueError, ZERO),
            ((6, 0), ValueError, ZERO), ((MAX_PERIOD + 1, 0), ValueError, MAX), ((6, MAX_PERIOD + 1), ValueError, MAX)]),
    Row(q.StarcBands, (2, 3, 1.0), kind="candle", columns=HLC, outputs=3, warmup=3),
    Row(q.StarcBands, (5, 2, 1.0), kind="candle", columns=HLC, outputs=3, warmup=5),
    Row(q.Keltner, (), kind="candle", columns=HLC, outputs=3, name="KeltnerChannels", warmup=20,
        signature="(ema_period=20, atr_period=10, multiplier=2.0)",
        docs={"update": "Returns `(upper, middle, lower)` or None during warmup.",
              "batch": "Returns shape `(n, 3)` for `[upper, middle, lower]`."},
        getters={}, accepted=[((MAX_PERIOD, MAX_PERIOD, 1.0), MAX_PERIOD), ((3, 7), 7)],
        errors=multiplier_errors((20, 10)) + [
            ((0, 0, 0), ValueError, MULT), ((0, 10), ValueError, ZERO), ((0, MAX_PERIOD + 1), ValueError, ZERO),
            ((20, 0), ValueError, ZERO), ((MAX_PERIOD + 1, 0), ValueError, MAX), ((20, MAX_PERIOD + 1), ValueError, MAX)]),
    Row(q.Keltner, (1, 1), kind="candle", columns=HLC, outputs=3, name="KeltnerChannels", warmup=1),
    Row(q.Keltner, (3, 5, 1.5), kind="candle", columns=HLC, outputs=3, name="KeltnerChannels", warmup=5),
]

# The window rules (test_contract_windows.py) do not apply to these classes as they stand, for the reasons given.
ROWS = exempt(
    ROWS,
    memory={
        q.ATR: RECURSIVE,
        q.NATR: RECURSIVE,
        q.VolatilityRatio: RECURSIVE,
        q.AtrBands: RECURSIVE,
        q.StarcBands: RECURSIVE,
        q.Keltner: RECURSIVE,
    },
)
