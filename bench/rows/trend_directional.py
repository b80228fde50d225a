"""Trend: directional movement, the parabolic stop-and-reverse and the window midpoints."""

from . import TA, row

HLC = ("high", "low", "close")
HL = ("high", "low")

ROWS = [
    row("ADX", 14, cols=HLC, peer=TA("ADX", 14, ours=2)),
    row("ADXR", 14, cols=HLC, peer=TA("ADXR", 14)),
    row("PLUS_DM", 14, cols=HLC, peer=TA("PLUS_DM", 14, cols=HL)),
    row("MINUS_DM", 14, cols=HLC, peer=TA("MINUS_DM", 14, cols=HL)),
    row("PLUS_DI", 14, cols=HLC, peer=TA("PLUS_DI", 14)),
    row("MINUS_DI", 14, cols=HLC, peer=TA("MINUS_DI", 14)),
    row("DX", 14, cols=HLC, peer=TA("DX", 14)),
    row("PSAR", 0.02, 0.02, 0.2, cols=HLC, peer=TA("SAR", 0.02, 0.2, cols=HL)),
    row("SAREXT", cols=HLC, peer=TA("SAREXT", cols=HL)),
    row("MIDPOINT", 14, fast=True, peer=TA("MIDPOINT", 14)),
    row("MIDPRICE", 14, cols=HLC, peer=TA("MIDPRICE", 14, cols=HL)),
]
