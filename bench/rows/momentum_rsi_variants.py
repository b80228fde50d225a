"""Momentum: the RSI variants (RMI, IMI, TII, DynamicMomentumIndex, RSX,
LaguerreRSI, ADAPTIVERSI)."""

from . import TA, row

ROWS = [
    row("RMI", 14, 5, fast=True),
    row("IMI", 14, cols=("open", "high", "low", "close"), peer=TA("IMI", 14, cols=("open", "close"))),
    row("TII", 60, 30, fast=True),
    row("DynamicMomentumIndex", 14, fast=True),
    row("RSX", 14, fast=True),
    row("LaguerreRSI", 0.5, fast=True),
    row("ADAPTIVERSI", 14, fast=True),
]
