"""Candle patterns over two to four candles. The TA-Lib CDL functions define
their patterns otherwise (trend and average-body tests): timing only."""

from . import TA, row

OHLC = ("open", "high", "low", "close")


def pattern(cls, peer):
    return row(cls, cols=OHLC, peer=TA(peer))


ROWS = [
    pattern("Engulfing", "CDLENGULFING"),
    pattern("Harami", "CDLHARAMI"),
    pattern("MorningEveningStar", "CDLMORNINGSTAR"),
    pattern("ThreeSoldiersOrCrows", "CDL3WHITESOLDIERS"),
    pattern("ThreeInside", "CDL3INSIDE"),
    pattern("ThreeOutside", "CDL3OUTSIDE"),
    pattern("TwoCrows", "CDL2CROWS"),
    pattern("UpsideGapTwoCrows", "CDLUPSIDEGAP2CROWS"),
    pattern("IdenticalThreeCrows", "CDLIDENTICAL3CROWS"),
    pattern("ThreeStarsInSouth", "CDL3STARSINSOUTH"),
    pattern("AbandonedBaby", "CDLABANDONEDBABY"),
    pattern("AdvanceBlock", "CDLADVANCEBLOCK"),
    pattern("EveningDojiStar", "CDLEVENINGDOJISTAR"),
    pattern("MorningDojiStar", "CDLMORNINGDOJISTAR"),
    pattern("HikkakeModified", "CDLHIKKAKEMOD"),
    pattern("InNeck", "CDLINNECK"),
    pattern("Thrusting", "CDLTHRUSTING"),
    pattern("SeparatingLines", "CDLSEPARATINGLINES"),
    pattern("Kicking", "CDLKICKING"),
    pattern("KickingByLength", "CDLKICKINGBYLENGTH"),
    pattern("MatchingLow", "CDLMATCHINGLOW"),
    pattern("StickSandwich", "CDLSTICKSANDWICH"),
    pattern("Tristar", "CDLTRISTAR"),
    pattern("HaramiCross", "CDLHARAMICROSS"),
]
