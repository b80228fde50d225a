import quorix as q
from contract import MAX, MAX_PERIOD, ZERO, Row, window_errors
from contract import exempt, ANCHORED, CUMULATIVE, RECURSIVE
from contract import WINDOW_OF_ONE

HLCV = ("high", "low", "close", "volume")
CV = ("close", "volume")
HLV = ("high", "low", "volume")
HLCV_DOC = "Batch over high/low/close/volume input columns."
CV_SERIES_DOC = "Batch over close + volume series (both 1-D, equal length)."
MULT = "multiplier must be greater than zero"
NAN, INF = float("nan"), float("inf")


ROWS = [
    # VWAP family
    Row(q.VWAP, (), kind="candle", columns=HLCV, warmup=1, signature="()", getters={}),
    Row(q.AnchoredVWAP, (), kind="candle", columns=HLCV, repr="AnchoredVWAP()", warmup=1, signature="()",
        methods={"set_anchor": "($self)"},
        docs={"batch": HLCV_DOC, "set_anchor": "Re-anchor the cumulative window at the next bar that arrives."},
        getters={}),
    Row(q.RollingVWAP, (20,), kind="candle", columns=HLCV, repr="RollingVWAP(period=20)", warmup=20,
        signature="(period)", getters={"period": 20},
        accepted=[((MAX_PERIOD,), MAX_PERIOD), ((1,), 1)],
        errors=window_errors() + [((), TypeError, None), ((-1,), OverflowError, None, "period")]),
    Row(q.RollingVWAP, (1,), kind="candle", columns=HLCV, repr="RollingVWAP(period=1)", warmup=1),
    Row(q.RollingVWAP, (3,), kind="candle", columns=HLCV, repr="RollingVWAP(period=3)", warmup=3, n=700),
    # volume oscillators
    Row(q.VolumeOscillator, (), kind="candle", columns=("volume",), repr="VolumeOscillator(fast=14, slow=28)",
        warmup=28, signature="(fast=14, slow=28)", docs={"batch": "Batch over a 1-D volume series."},
        getters={"periods": (14, 28)}, accepted=[((MAX_PERIOD - 1, MAX_PERIOD), MAX_PERIOD), ((1, 2), 2)],
        errors=[((0, 28), ValueError, ZERO), ((14, 0), ValueError, ZERO), ((0, 0), ValueError, ZERO),
                ((MAX_PERIOD + 2, 0), ValueError, ZERO),
                ((14, 14), ValueError, "invalid period: VolumeOscillator needs fast < slow"),
                ((MAX_PERIOD + 2, MAX_PERIOD + 1), ValueError, "invalid period: VolumeOscillator needs fast < slow"),
                ((1, MAX_PERIOD + 1), ValueError, MAX), ((MAX_PERIOD + 1, MAX_PERIOD + 2), ValueError, MAX),
                ({"slow": "x"}, TypeError, None, "slow")]),
    Row(q.VolumeOscillator, (1, 2), kind="candle", columns=("volume",), repr="VolumeOscillator(fast=1, slow=2)",
        warmup=2),
    Row(q.VolumeOscillator, (2, 5), kind="candle", columns=("volume",), repr="VolumeOscillator(fast=2, slow=5)",
        warmup=5, n=700),
    Row(q.VolumeWeightedMacd, (), kind="candle", columns=CV, outputs=3,
        repr="VolumeWeightedMacd(fast=12, slow=26, signal=9)", warmup=34, signature="(fast=12, slow=26, signal=9)",
        docs={"batch": "Batch over close + volume series. Returns shape `(n, 3)` with\n"
                       "columns `[macd, signal, histogram]`; warmup rows are `NaN`."},
        getters={"periods": (12, 26, 9)}, accepted=[((1, 2, 1), 2), ((1, MAX_PERIOD, MAX_PERIOD), 2 * MAX_PERIOD - 1)],
        errors=[((0, 26, 9), ValueError, ZERO), ((12, 0, 9), ValueError, ZERO), ((12, 26, 0), ValueError, ZERO),
                ((12, 12, 0), ValueError, ZERO),
                ((12, 12), ValueError, "invalid period: fast period must be strictly less than slow period"),
                ((12, 11, MAX_PERIOD + 1), ValueError,
                 "invalid period: fast period must be strictly less than slow period"),
                ((MAX_PERIOD + 1, MAX_PERIOD + 2), ValueError, MAX), ((12, MAX_PERIOD + 1), ValueError, MAX),
                ((12, 26, MAX_PERIOD + 1), ValueError, MAX), ({"signal": -1}, OverflowError, None, "signal")]),
    Row(q.VolumeWeightedMacd, (2, 3, 2), kind="candle", columns=CV, outputs=3,
        repr="VolumeWeightedMacd(fast=2, slow=3, signal=2)", warmup=4),
    Row(q.VolumeWeightedMacd, (1, 2, 1), kind="candle", columns=CV, outputs=3,
        repr="VolumeWeightedMacd(fast=1, slow=2, signal=1)", warmup=2),
    # Klinger and volume zone
    Row(q.KVO, (), kind="candle", columns=HLCV, repr="KVO(fast=34, slow=55)", warmup=56,
        signature="(fast=34, slow=55)", docs={"batch": HLCV_DOC}, getters={"periods": (34, 55)},
        accepted=[((1, 2), 3), ((MAX_PERIOD - 1, MAX_PERIOD), MAX_PERIOD + 1)],
        errors=[((0, 55), ValueError, ZERO), ((34, 0), ValueError, ZERO), ((MAX_PERIOD + 1, 0), ValueError, ZERO),
                ((34, 34), ValueError, "invalid period: KVO needs fast < slow"),
                ((MAX_PERIOD + 2, MAX_PERIOD + 1), ValueError, "invalid period: KVO needs fast < slow"),
                ((1, MAX_PERIOD + 1), ValueError, MAX), ({"fast": 1.5}, TypeError, None, "fast")]),
    Row(q.KVO, (2, 3), kind="candle", columns=HLCV, repr="KVO(fast=2, slow=3)", warmup=4),
    Row(q.VZO, (), kind="candle", columns=CV, repr="VZO(period=14)", warmup=15, signature="(period=14)",
        docs={"batch": "Batch over close + volume input columns."}, getters={"period": 14},
        accepted=[((MAX_PERIOD,), MAX_PERIOD + 1)], errors=window_errors()),
    Row(q.VZO, (1,), kind="candle", columns=CV, repr="VZO(period=1)", warmup=2),
    # force and demand
    Row(q.ForceIndex, (), kind="candle", columns=CV, repr="ForceIndex(period=13)", warmup=14,
        signature="(period=13)", docs={"batch": CV_SERIES_DOC}, getters={"period": 13},
        accepted=[((MAX_PERIOD,), MAX_PERIOD + 1)], errors=window_errors()),
    Row(q.ForceIndex, (1,), kind="candle", columns=CV, repr="ForceIndex(period=1)", warmup=2),
    Row(q.DemandIndex, (), kind="candle", columns=HLCV, repr="DemandIndex(period=10)", warmup=11,
        signature="(period=10)", docs={"batch": HLCV_DOC}, getters={"period": 10},
        accepted=[((MAX_PERIOD,), MAX_PERIOD + 1)], errors=window_errors()),
    Row(q.DemandIndex, (1,), kind="candle", columns=HLCV, repr="DemandIndex(period=1)", warmup=2),
    Row(q.DemandIndex, (4,), kind="candle", columns=HLCV, repr="DemandIndex(period=4)", warmup=5),
    # volume bar measures
    Row(q.Equivolume, (), kind="candle", columns=HLV, outputs=2, warmup=20, signature="(period=20)",
        docs={"update": "Returns `(height, width)`."}, getters={},
        accepted=[((MAX_PERIOD,), MAX_PERIOD)], errors=window_errors()),
    Row(q.Equivolume, (1,), kind="candle", columns=HLV, outputs=2, warmup=1),
    Row(q.Equivolume, (3,), kind="candle", columns=HLV, outputs=2, warmup=3, n=700),
    Row(q.CandleVolume, (), kind="candle", columns=("open", "close", "volume"), outputs=2, warmup=20,
        signature="(period=20)", docs={"update": "Returns `(body, width)`."}, getters={},
        accepted=[((MAX_PERIOD,), MAX_PERIOD)], errors=window_errors()),
    Row(q.CandleVolume, (2,), kind="candle", columns=("open", "close", "volume"), outputs=2, warmup=2),
    Row(q.MarketFacilitationIndex, (), kind="candle", columns=HLV, repr="MarketFacilitationIndex()", warmup=1,
        signature="()", docs={"batch": "Batch over high/low/volume input columns."}, getters={},
        errors=[((1,), TypeError, None)]),
    Row(q.IntradayIntensity, (), kind="candle", columns=HLCV, repr="IntradayIntensity()", warmup=1,
        signature="()", docs={"batch": "Batch over high, low, close, volume series (all 1-D, equal length)."},
        getters={}, errors=[((1,), TypeError, None)]),
    Row(q.BetterVolume, (), kind="candle", columns=("open", "high", "low", "close", "volume"),
        repr="BetterVolume(period=14)", warmup=14, signature="(period=14)",
        docs={"batch": "Batch over open, high, low, close, volume series (all 1-D, equal length)."},
        getters={"period": 14}, accepted=[((MAX_PERIOD,), MAX_PERIOD)], errors=window_errors()),
    Row(q.BetterVolume, (1,), kind="candle", columns=("open", "high", "low", "close", "volume"),
        repr="BetterVolume(period=1)", warmup=1),
    Row(q.BetterVolume, (3,), kind="candle", columns=("open", "high", "low", "close", "volume"),
        repr="BetterVolume(period=3)", warmup=3),
    # ease of movement, time-segmented volume
    Row(q.EaseOfMovement, (), kind="candle", columns=HLV, repr="EaseOfMovement(period=14, divisor=100000000)",
        warmup=15, signature="(period=14, divisor=100000000.0)",
        docs={"batch": "Batch over input columns: high, low, volume (all equal length)."},
        getters={"period": 14, "divisor": 100000000.0},
        accepted=[((MAX_PERIOD,), MAX_PERIOD + 1), ((2, 5e-324), 3)],
        errors=window_errors() + [
            ((14, m), ValueError, MULT) for m in (0.0, -0.0, -1.0, NAN, INF, -INF)] + [
            ((0, 0.0), ValueError, ZERO), ((MAX_PERIOD + 1, NAN), ValueError, MAX),
            ({"divisor": "x"}, TypeError, None, "divisor"), (("x", "y"), TypeError, None, "period")]),
    Row(q.EaseOfMovement, (1, 1.0), kind="candle", columns=HLV, repr="EaseOfMovement(period=1, divisor=1)", warmup=2),
    Row(q.EaseOfMovement, (3, 0.25), kind="candle", columns=HLV, repr="EaseOfMovement(period=3, divisor=0.25)",
        warmup=4, n=700),
    Row(q.TSV, (), kind="candle", columns=CV, repr="TSV(period=18)", warmup=19, signature="(period=18)",
        docs={"batch": "Batch over close + volume input columns."}, getters={"period": 18},
        accepted=[((MAX_PERIOD,), MAX_PERIOD + 1)], errors=window_errors()),
    Row(q.TSV, (1,), kind="candle", columns=CV, repr="TSV(period=1)", warmup=2),
    # volume RSI
    Row(q.VolumeRsi, (), kind="candle", columns=CV, repr="VolumeRsi(period=14)", warmup=15, signature="(period=14)",
        docs={"batch": CV_SERIES_DOC}, getters={"period": 14},
        accepted=[((MAX_PERIOD,), MAX_PERIOD + 1)], errors=window_errors()),
    Row(q.VolumeRsi, (1,), kind="candle", columns=CV, repr="VolumeRsi(period=1)", warmup=2),
]

# The window rules (test_contract_windows.py) do not apply to these classes as they stand, for the reasons given.
ROWS = exempt(
    ROWS,
    memory={
        q.VolumeWeightedMacd: RECURSIVE,
        q.KVO: RECURSIVE,
        q.VZO: RECURSIVE,
        q.ForceIndex: RECURSIVE,
        q.DemandIndex: RECURSIVE,
        q.VolumeRsi: RECURSIVE,
        q.VWAP: CUMULATIVE,
        q.AnchoredVWAP: ANCHORED,
    },
    one_value={
        q.BetterVolume: {(1,): WINDOW_OF_ONE},
    },
)
