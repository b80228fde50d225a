"""Momentum: the regression and average-distance oscillators (forecast
oscillators, Inertia, relative vigor, projection oscillator, PGO, DPO,
disparity index, Qstick)."""

from . import TA, row

HLC = ("high", "low", "close")
OHLC = ("open", "high", "low", "close")

ROWS = [
    # The peer's FOSC measures against the previous bar's forecast: no pairing.
    row("CFO", 14, fast=True),
    row("TsfOscillator", 14, fast=True),
    row("Inertia", 14, 20, cols=OHLC),
    row("RVI", 10, cols=OHLC),
    row("ProjectionOscillator", 14, cols=HLC),
    row("PGO", 14, cols=HLC),
    row("DPO", 20, fast=True, peer=TA("DPO", 20)),
    row("DisparityIndex", 14, fast=True),
    row("Qstick", 10, cols=("open", "close"), peer=TA("QSTICK", 10)),
]
