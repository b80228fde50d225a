"""Candle patterns over three to six candles, the bowls over closes, the candle
features and the two labels. The TA-Lib CDL functions define their patterns
otherwise (trend and average-body tests): timing only."""

from . import TA, row

OHLC = ("open", "high", "low", "close")
HLC = ("high", "low", "close")


def pattern(cls, peer=None, *args):
    return row(cls, *args, cols=OHLC, peer=TA(peer) if peer else None)


ROWS = [
    pattern("ThreeLineStrike", "CDL3LINESTRIKE"),
    pattern("Breakaway", "CDLBREAKAWAY"),
    pattern("GapSideBySideWhite", "CDLGAPSIDESIDEWHITE"),
    pattern("Hikkake", "CDLHIKKAKE"),
    pattern("LadderBottom", "CDLLADDERBOTTOM"),
    pattern("MatHold", "CDLMATHOLD"),
    pattern("LongLine", "CDLLONGLINE"),
    pattern("ShortLine", "CDLSHORTLINE"),
    pattern("RisingThreeMethods", "CDLRISEFALL3METHODS"),
    pattern("FallingThreeMethods", "CDLRISEFALL3METHODS"),
    pattern("UpsideGapThreeMethods", "CDLXSIDEGAP3METHODS"),
    pattern("DownsideGapThreeMethods", "CDLXSIDEGAP3METHODS"),
    pattern("StalledPattern", "CDLSTALLEDPATTERN"),
    pattern("TasukiGap", "CDLTASUKIGAP"),
    pattern("UniqueThreeRiver", "CDLUNIQUE3RIVER"),
    pattern("ConcealingBabySwallow", "CDLCONCEALBABYSWALL"),
    pattern("CloseVsOpen"),
    pattern("BodySizePct"),
    pattern("WickRatio"),
    pattern("HighLowRange"),
    row("TrendLabel", 10, fast=True),
    row("RegimeLabel", 5, 20, fast=True),
    pattern("TowerTopBottom"),
    row("FryPanBottom", 9, cols=HLC),
    row("DumplingTop", 9, cols=HLC),
]
