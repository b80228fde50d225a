"""Trend: trailing stops and exits (no TA-Lib counterpart)."""

from . import row

HLC = ("high", "low", "close")

ROWS = [
    row("SuperTrend", 10, 3.0, cols=HLC),
    row("AtrTrailingStop", 14, 3.0, cols=HLC),
    row("VoltyStop", 14, 2.0, cols=HLC),
    row("YoyoExit", 14, 2.0, cols=HLC),
    row("AtrRatchet", 14, 4.0, 0.1, cols=HLC),
    row("ChandelierExit", 22, 3.0, cols=HLC),
    row("ModifiedMaStop", 14, cols=HLC),
    row("ChandeKrollStop", 10, 1.0, 9, cols=HLC),
    row("KaseDevStop", 30, 1.0, cols=HLC),
    row("ElderSafeZone", 14, 2.0, cols=HLC),
    row("PercentageTrailingStop", 5.0, fast=True),
    row("StepTrailingStop", 1.0, fast=True),
    row("RenkoTrailingStop", 1.0, fast=True),
    row("TimeBasedStop", 5, cols=HLC),
    row("Nrtr", 2.0, cols=HLC),
]
