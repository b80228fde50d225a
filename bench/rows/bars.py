"""Alternative bars: the bar builders (one Matrix row per completed bar, no TA-Lib
counterpart), the Heikin-Ashi transforms and the line-break direction."""

from . import RISING, TA, row

HLC = ("high", "low", "close")
OHLC = ("open", "high", "low", "close")
OHLCV = ("open", "high", "low", "close", "volume")

ROWS = [
    row("RenkoBars", 1.0, builder=True),
    row("KagiBars", 2.0, builder=True),
    row("PointAndFigureBars", 1.0, 3, builder=True),
    row("RangeBars", 1.0, builder=True),
    row("TickBars", 10, cols=OHLCV, builder=True),
    row("VolumeBars", 10000.0, cols=OHLCV, builder=True),
    row("DollarBars", 1e6, cols=OHLCV, builder=True),
    row("ImbalanceBars", 5.0, cols=OHLC, builder=True),
    row("RunBars", 3, cols=OHLC, builder=True),
    row("ThreeLineBreakBars", 3, builder=True),
    # Each call draws a line and scans nothing: the step and its bookkeeping
    # alone, which must cost the same on a million kept lines as on three.
    row("ThreeLineBreakBars", 3, builder=True, input=RISING, fill=1_000_000, calls=2_000, tag="rising"),
    row("ThreeLineBreakBars", 1_000_000, builder=True, input=RISING, fill=1_000_000, calls=2_000, tag="rising"),
    row("HeikinAshi", cols=OHLC, peer=TA("HA")),
    row("SmoothedHeikinAshi", 5, cols=OHLC),
    row("HeikinAshiOscillator", 5, cols=OHLC),
    row("ThreeLineBreak", 3, cols=HLC),
]
