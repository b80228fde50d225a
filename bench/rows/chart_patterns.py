"""Swing patterns: the percent-reversal swing tracker and a rule on its newest
pivots. TA-Lib has no swing patterns: timing only."""

from . import row

OHLC = ("open", "high", "low", "close")

ROWS = [
    row(cls, cols=OHLC)
    for cls in ("DoubleTopBottom", "TripleTopBottom", "HeadAndShoulders", "Triangle", "Wedge", "FlagPennant",
                "RectangleRange", "CupAndHandle", "Abcd", "Gartley", "Butterfly", "Bat", "Crab", "Shark", "Cypher",
                "ThreeDrives")
]
