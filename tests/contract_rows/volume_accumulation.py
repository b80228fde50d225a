import quorix as q
from contract import MAX, MAX_PERIOD, ZERO, Row, window_errors
from contract import exempt, CUMULATIVE, RECURSIVE, RETURN_PRODUCT, RETURN_TOTAL

HLCV = ("high", "low", "close", "volume")
HLCV_DOC = "Batch over input columns: high, low, close, volume (all equal length)."
NEEDS = "invalid period: Chaikin Oscillator needs fast < slow"
CV = ("close", "volume")
HLC = ("high", "low", "close")
CV_DOC = "Batch over close + volume series."
CV_DOC_1D = "Batch over close + volume series (both 1-D, equal length)."
TICK = "invalid parameter: trade volume index min_tick must be finite and non-negative"
NAN, INF = float("nan"), float("inf")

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
    Row(q.ChaikinMoneyFlow, (), kind="candle", columns=HLCV, repr="ChaikinMoneyFlow(period=20)", name="CMF",
        warmup=20, signature="(period=20)", docs={"batch": HLCV_DOC}, getters={"period": 20},
        accepted=[((MAX_PERIOD,), MAX_PERIOD)],
        errors=window_errors() + [((-1,), OverflowError, "can't convert negative int to unsigned", "period")]),
    Row(q.ChaikinMoneyFlow, (1,), kind="candle", columns=HLCV, repr="ChaikinMoneyFlow(period=1)", name="CMF",
        warmup=1),
    Row(q.TwiggsMoneyFlow, (), kind="candle", columns=HLCV, repr="TwiggsMoneyFlow(period=21)", warmup=22,
        signature="(period=21)", docs={"batch": "Batch over high, low, close, volume series (all 1-D, equal length)."},
        getters={"period": 21}, accepted=[((MAX_PERIOD,), MAX_PERIOD + 1)], errors=window_errors()),
    Row(q.TwiggsMoneyFlow, (1,), kind="candle", columns=HLCV, repr="TwiggsMoneyFlow(period=1)", warmup=2),
    Row(q.MFI, (), kind="candle", columns=HLCV, warmup=15, signature="(period=14)", getters={},
        accepted=[((MAX_PERIOD,), MAX_PERIOD + 1)], errors=window_errors()),
    Row(q.MFI, (1,), kind="candle", columns=HLCV, warmup=2),
    Row(q.MFI, (3,), kind="candle", columns=HLCV, warmup=4),
    Row(q.OBV, (), kind="candle", columns=CV, repr="OBV()", warmup=1, signature="()", docs={"batch": CV_DOC},
        getters={"value": None}),
    Row(q.VolumePriceTrend, (), kind="candle", columns=CV, repr="VolumePriceTrend()", name="VPT", warmup=1,
        signature="()", docs={"batch": CV_DOC_1D}, getters={"value": None}),
    Row(q.NVI, (), kind="candle", columns=CV, repr="NVI()", warmup=1, signature="(baseline=1000.0)",
        docs={"batch": CV_DOC}, getters={},
        accepted=[((0.0,), 1), ((-5.0,), 1), ((NAN,), 1), ((INF,), 1)],
        errors=[(("x",), TypeError, "must be real number, not str", "baseline")]),
    Row(q.PVI, (), kind="candle", columns=CV, repr="PVI()", warmup=1, signature="(baseline=1000.0)", getters={},
        errors=[(("x",), TypeError, "must be real number, not str", "baseline")]),
    Row(q.TradeVolumeIndex, (), kind="candle", columns=CV, repr="TradeVolumeIndex(min_tick=0.25)", warmup=2,
        signature="(min_tick=0.25)", docs={"batch": CV_DOC_1D}, getters={"min_tick": 0.25},
        accepted=[((-0.0,), 2), ((0.0,), 2), ((1e300,), 2)],
        errors=[((v,), ValueError, TICK) for v in (-0.1, -5e-324, NAN, INF, -INF)] + [
            (("x",), TypeError, "must be real number, not str", "min_tick")]),
    Row(q.TradeVolumeIndex, (1.0,), kind="candle", columns=CV, repr="TradeVolumeIndex(min_tick=1)", warmup=2),
    Row(q.TradeVolumeIndex, (0.0,), kind="candle", columns=CV, repr="TradeVolumeIndex(min_tick=0)", warmup=2),
    Row(q.Wad, (), kind="candle", columns=HLC, repr="Wad()", warmup=2, signature="()",
        docs={"batch": "Batch over high, low, close series (all 1-D, equal length)."}, getters={}),
    Row(q.AdOscillator, (), kind="candle", columns=HLC, repr="AdOscillator()", name="WilliamsAdOscillator",
        warmup=14, signature="()", docs={"batch": "Batch over high/low/close input columns."}, getters={}, n=500),
]

# The window rules (test_contract_windows.py) do not apply to these classes as they stand, for the reasons given.
ROWS = exempt(
    ROWS,
    memory={
        q.ADL: CUMULATIVE,
        q.OBV: CUMULATIVE,
        q.VolumePriceTrend: CUMULATIVE,
        q.NVI: CUMULATIVE,
        q.PVI: CUMULATIVE,
        q.TradeVolumeIndex: CUMULATIVE,
        q.Wad: CUMULATIVE,
        q.AdOscillator: CUMULATIVE,
        q.ChaikinOscillator: RECURSIVE,
        q.TwiggsMoneyFlow: RECURSIVE,
    },
    saturates={q.VolumePriceTrend: RETURN_TOTAL, q.NVI: RETURN_PRODUCT},
)
