"""Fibonacci tools on the swing tracker and the chart tools with windows of
their own. TA-Lib's FRACTAL flags the fractal bar (100) where ours gives its
price: timing only. The others have no TA-Lib counterpart."""

from . import TA, row

HL = ("high", "low")
HLC = ("high", "low", "close")
HLV = ("high", "low", "volume")

ROWS = [
    row(cls, cols=HL)
    for cls in ("FibRetracement", "FibExtension", "FibProjection", "AutoFib", "GoldenPocket", "FibConfluence",
                "FibFan", "FibArcs", "FibChannel", "FibTimeZones")
] + [
    row("WilliamsFractals", cols=HL, peer=TA("FRACTAL", 2, 2)),
    row("ZigZag", 0.05, cols=HL),
    row("MurreyMathLines", 64, cols=HL),
    row("AndrewsPitchfork", 2, cols=HL),
    row("VolumeWeightedSr", 20, cols=HLV),
    row("PivotReversal", 2, 2, cols=HLC),
    row("NewPriceLines", 5, cols=HLC),
]
