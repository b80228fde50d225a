import quorix as q
from contract import MAX, MAX_PERIOD, Row
from contract import PATTERN, TIED_RANKS, exempt

from contract_rows.candles_basic import pattern

HLC = ("high", "low", "close")

THREE = [q.Hikkake, q.GapSideBySideWhite, q.UpsideGapThreeMethods, q.DownsideGapThreeMethods, q.TasukiGap,
         q.StalledPattern, q.UniqueThreeRiver, q.TowerTopBottom]
FOUR = [q.ThreeLineStrike, q.ConcealingBabySwallow]
FIVE = [q.Breakaway, q.RisingThreeMethods, q.FallingThreeMethods, q.MatHold, q.LadderBottom]
SIX = [q.LongLine, q.ShortLine]
FEATURES = [q.CloseVsOpen, q.HighLowRange, q.BodySizePct, q.WickRatio]


def bowl(cls, text):
    """FryPanBottom and DumplingTop: a window of closes, batch over high, low, close, no repr of their own."""
    below = f"invalid period: {text} needs period >= 5"
    return [
        Row(cls, kind="candle", columns=HLC, warmup=9, signature="(period=9)", getters={}, n=600,
            accepted=[((5,), 5), ((MAX_PERIOD,), MAX_PERIOD)],
            errors=[((0,), ValueError, below), ((4,), ValueError, below), ((MAX_PERIOD + 1,), ValueError, MAX),
                    ((-1,), OverflowError, None, "period"), ((5.0,), TypeError, None, "period"),
                    ((5, 6), TypeError, f"{cls.__name__}.__new__() takes from 0 to 1 positional arguments but 2 were given")]),
        Row(cls, (5,), kind="candle", columns=HLC, warmup=5, n=600),
        Row(cls, kwargs={"period": 12}, kind="candle", columns=HLC, warmup=12, n=600),
    ]


TREND_MIN = "invalid period: trend label needs period >= 2"
VOL_MIN = "invalid period: regime label needs vol_period >= 2"
LOOKBACK_MIN = "invalid period: regime label needs lookback >= 2"

ROWS = (
    [pattern(cls, 3) for cls in THREE]
    + [pattern(cls, 4) for cls in FOUR]
    + [pattern(cls, 5) for cls in FIVE]
    + [pattern(cls, 6) for cls in SIX]
    + [pattern(cls, 1) for cls in FEATURES]
    + bowl(q.FryPanBottom, "frying pan bottom")
    + bowl(q.DumplingTop, "dumpling top")
    + [
        Row(q.TrendLabel, repr="TrendLabel(period=10)", warmup=10, fast="exact", signature="(period=10)",
            getters={"period": 10}, accepted=[((2,), 2), ((MAX_PERIOD,), MAX_PERIOD)],
            errors=[((0,), ValueError, TREND_MIN), ((1,), ValueError, TREND_MIN),
                    ((MAX_PERIOD + 1,), ValueError, MAX), ((-1,), OverflowError, None, "period"),
                    ((2.0,), TypeError, None, "period")]),
        Row(q.TrendLabel, (2,), repr="TrendLabel(period=2)", warmup=2, fast="exact"),
        Row(q.TrendLabel, (37,), repr="TrendLabel(period=37)", warmup=37, fast="exact"),
        Row(q.RegimeLabel, repr="RegimeLabel(vol_period=5, lookback=20)", warmup=25, fast="exact",
            signature="(vol_period=5, lookback=20)", getters={"vol_period": 5, "lookback": 20},
            accepted=[((2, 2), 4), ((MAX_PERIOD, MAX_PERIOD), 2 * MAX_PERIOD)],
            errors=[((1, 20), ValueError, VOL_MIN), ((0, 0), ValueError, VOL_MIN), ((1, 1), ValueError, VOL_MIN),
                    ((MAX_PERIOD + 1, 1), ValueError, MAX), ((5, 1), ValueError, LOOKBACK_MIN),
                    ((5, 0), ValueError, LOOKBACK_MIN), ((5, MAX_PERIOD + 1), ValueError, MAX),
                    ((-1, 20), OverflowError, None, "vol_period"), ((0, -1), OverflowError, None, "lookback"),
                    ((5, 2.0), TypeError, None, "lookback")]),
        Row(q.RegimeLabel, (2, 2), repr="RegimeLabel(vol_period=2, lookback=2)", warmup=4, fast="exact"),
        Row(q.RegimeLabel, (3, 7), repr="RegimeLabel(vol_period=3, lookback=7)", warmup=10, fast="exact"),
        Row(q.RegimeLabel, kwargs={"lookback": 50, "vol_period": 10},
            repr="RegimeLabel(vol_period=10, lookback=50)", warmup=60, fast="exact"),
    ]
)

# Rows whose sampled values the second window rule cannot tell apart, and why.
ROWS = exempt(
    ROWS,
    one_value={
        q.Breakaway: PATTERN,
        q.ConcealingBabySwallow: PATTERN,
        q.DownsideGapThreeMethods: PATTERN,
        q.FallingThreeMethods: PATTERN,
        q.GapSideBySideWhite: PATTERN,
        q.LadderBottom: PATTERN,
        q.MatHold: PATTERN,
        q.RisingThreeMethods: PATTERN,
        q.TasukiGap: PATTERN,
        q.ThreeLineStrike: PATTERN,
        q.UniqueThreeRiver: PATTERN,
        q.UpsideGapThreeMethods: PATTERN,
    },
    ties={q.RegimeLabel: TIED_RANKS},
)
