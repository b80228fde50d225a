"""Candle patterns over one and two candles. The TA-Lib CDL functions define
their patterns otherwise (trend and average-body tests): timing only."""

from . import TA, row

OHLC = ("open", "high", "low", "close")


def pattern(cls, peer=None, *args):
    return row(cls, *args, cols=OHLC, peer=TA(peer) if peer else None)


ROWS = [
    pattern("Doji", "CDLDOJI"),
    pattern("Hammer", "CDLHAMMER"),
    pattern("InvertedHammer", "CDLINVERTEDHAMMER"),
    pattern("HangingMan", "CDLHANGINGMAN"),
    pattern("ShootingStar", "CDLSHOOTINGSTAR"),
    pattern("PiercingDarkCloud", "CDLPIERCING"),
    pattern("Marubozu", "CDLMARUBOZU"),
    pattern("Tweezer"),
    pattern("SpinningTop", "CDLSPINNINGTOP"),
    pattern("BeltHold", "CDLBELTHOLD"),
    pattern("Counterattack", "CDLCOUNTERATTACK"),
    pattern("DojiStar", "CDLDOJISTAR"),
    pattern("DragonflyDoji", "CDLDRAGONFLYDOJI"),
    pattern("GravestoneDoji", "CDLGRAVESTONEDOJI"),
    pattern("LongLeggedDoji", "CDLLONGLEGGEDDOJI"),
    pattern("RickshawMan", "CDLRICKSHAWMAN"),
    pattern("HighWave", "CDLHIGHWAVE"),
    pattern("HomingPigeon", "CDLHOMINGPIGEON"),
    pattern("OnNeck", "CDLONNECK"),
    pattern("Takuri", "CDLTAKURI"),
    pattern("ClosingMarubozu", "CDLCLOSINGMARUBOZU"),
    pattern("OpeningMarubozu"),
]
