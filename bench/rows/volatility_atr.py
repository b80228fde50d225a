"""Volatility: the average true range, its ratios and its channels."""

from . import TA, row

HLC = ("high", "low", "close")

ROWS = [
    row("ATR", 14, cols=HLC, fast=True, peer=TA("ATR", 14)),
    row("NATR", 14, cols=HLC, peer=TA("NATR", 14)),
    row("VolatilityRatio", 14, cols=HLC),
    row("AtrBands", 14, 3.0, cols=HLC),
    row("StarcBands", 6, 15, 2.0, cols=HLC),
    row("Keltner", 20, 10, 2.0, cols=HLC),
]
