"""Sessions: the timestamped session measures, over one-minute candles spanning many local days.

TA-Lib has no session measures; its ADR counts bars, not local days, so it is not a peer."""

from . import TIMESTAMPED, row

ROWS = [
    row("SessionVwap", input=TIMESTAMPED),
    row("SessionHighLow", input=TIMESTAMPED),
    row("SessionRange", input=TIMESTAMPED),
    row("AverageDailyRange", 14, input=TIMESTAMPED),
    row("OvernightGap", input=TIMESTAMPED),
    row("OvernightIntradayReturn", input=TIMESTAMPED),
    row("TurnOfMonth", 3, 1, input=TIMESTAMPED),
    row("SeasonalZScore", input=TIMESTAMPED),
]
