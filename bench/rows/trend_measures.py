"""Trend: the trend filters, the regression family, Aroon, Vortex, RWI, the
mass index, the trend efficiency measures, Ichimoku and the window stops."""

from . import TA, row

HL = ("high", "low")
HLC = ("high", "low", "close")

ROWS = [
    row("TTM_TREND", 6, cols=HLC),
    row("VerticalHorizontalFilter", 28, fast=True, peer=TA("VHF", 28)),
    row("ChoppinessIndex", 14, cols=HLC),
    row("LinearRegression", 14, fast=True, peer=TA("LINEARREG", 14)),
    row("TSF", 14, fast=True, peer=TA("TSF", 14)),
    row("LINEARREG_INTERCEPT", 14, fast=True, peer=TA("LINEARREG_INTERCEPT", 14)),
    row("LinRegSlope", 14, fast=True, peer=TA("LINEARREG_SLOPE", 14)),
    row("LinRegAngle", 14, fast=True, peer=TA("LINEARREG_ANGLE", 14)),
    # The peer gives (aroondown, aroonup), we give (up, down).
    row("Aroon", 14, cols=HL, peer=TA("AROON", 14, ours=(1, 0))),
    row("AroonOscillator", 14, cols=HL, peer=TA("AROONOSC", 14)),
    row("Vortex", 14, cols=HLC, peer=TA("VORTEX", 14)),
    row("RWI", 14, cols=HLC),
    row("MassIndex", 9, 25, cols=HL, peer=TA("MASSI", 9, 25)),
    row("TREND_STRENGTH_INDEX", 20, fast=True),
    row("POLARIZED_FRACTAL_EFFICIENCY", 10, 5, fast=True),
    row("CTI", 20, fast=True),
    row("Ichimoku", 9, 26, 52, 26, cols=HLC),
    row("HiLoActivator", 3, cols=HLC),
    row("DonchianStop", 10, cols=HL),
]
