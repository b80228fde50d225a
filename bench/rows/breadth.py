"""Breadth measures over cross-sections of 40 members (ns figures per tick).
No peer library computes these; the rows time our update and batch."""

from . import cross_section, row

CROSS = cross_section()

ROWS = [
    row("AdvanceDecline", input=CROSS),
    row("AdvanceDeclineRatio", input=CROSS),
    row("AdVolumeLine", input=CROSS),
    row("McClellanOscillator", input=CROSS),
    row("McClellanSummationIndex", input=CROSS),
    row("Trin", input=CROSS),
    row("BreadthThrust", 10, input=CROSS),
    row("NewHighsNewLows", input=CROSS),
    row("HighLowIndex", 20, input=CROSS),
    row("PercentAboveMa", input=cross_section("above_ma")),
    row("UpDownVolumeRatio", input=CROSS),
    row("BullishPercentIndex", input=cross_section("on_buy_signal")),
    row("CumulativeVolumeIndex", input=CROSS),
    row("AbsoluteBreadthIndex", input=CROSS),
    row("TickIndex", input=CROSS),
]
