import quorix as q
from contract import PATTERN, exempt
from contract_rows.candles_basic import pattern

# (class, warmup_period): candle patterns over two to four candles without parameters.
TABLE = [
    (q.Engulfing, 2),
    (q.Harami, 2),
    (q.MorningEveningStar, 3),
    (q.ThreeSoldiersOrCrows, 3),
    (q.ThreeInside, 3),
    (q.ThreeOutside, 3),
    (q.TwoCrows, 3),
    (q.UpsideGapTwoCrows, 3),
    (q.IdenticalThreeCrows, 3),
    (q.ThreeStarsInSouth, 3),
    (q.AbandonedBaby, 3),
    (q.AdvanceBlock, 3),
    (q.EveningDojiStar, 3),
    (q.MorningDojiStar, 3),
    (q.HikkakeModified, 4),
    (q.InNeck, 2),
    (q.Thrusting, 2),
    (q.SeparatingLines, 2),
    (q.Kicking, 2),
    (q.KickingByLength, 2),
    (q.MatchingLow, 2),
    (q.StickSandwich, 3),
    (q.Tristar, 3),
    (q.HaramiCross, 2),
]

ROWS = [pattern(cls, warmup) for cls, warmup in TABLE]

# Rows whose sampled values the second window rule cannot tell apart, and why.
ROWS = exempt(
    ROWS,
    one_value={
        q.AbandonedBaby: PATTERN,
        q.EveningDojiStar: PATTERN,
        q.HikkakeModified: PATTERN,
        q.InNeck: PATTERN,
        q.Kicking: PATTERN,
        q.KickingByLength: PATTERN,
        q.MorningDojiStar: PATTERN,
        q.MorningEveningStar: PATTERN,
        q.SeparatingLines: PATTERN,
        q.StickSandwich: PATTERN,
        q.ThreeStarsInSouth: PATTERN,
        q.Thrusting: PATTERN,
        q.Tristar: PATTERN,
        q.TwoCrows: PATTERN,
        q.UpsideGapTwoCrows: PATTERN,
    },
)
