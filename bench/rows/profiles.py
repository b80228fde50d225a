"""Profiles: the time-of-day and weekday profiles over timestamped candles, the
price profiles of a rolling candle window, the opening range and initial balance.

TA-Lib has none of these; no peer."""

from . import TIMESTAMPED, row

HLV = ("high", "low", "volume")

ROWS = [
    row("TimeOfDayReturnProfile", 24, input=TIMESTAMPED),
    row("DayOfWeekProfile", input=TIMESTAMPED),
    row("IntradayVolatilityProfile", 24, input=TIMESTAMPED),
    row("VolumeByTimeProfile", 24, input=TIMESTAMPED),
    row("VolumeProfile", 20, 50, cols=HLV),
    row("TpoProfile", 30, 50, cols=("high", "low")),
    row("ValueArea", 20, 50, cols=HLV),
    row("CompositeProfile", 20, 24, cols=HLV),
    row("NakedPoc", 20, 24, cols=("high", "low", "close", "volume")),
    row("SinglePrints", 20, 24, cols=("high", "low")),
    row("ProfileShape", 20, 24, cols=HLV),
    row("HighLowVolumeNodes", 20, 24, cols=HLV),
    row("OpeningRange", 6, cols=("high", "low", "close")),
    row("InitialBalance", 12, cols=("high", "low")),
]
