"""Volatility: range-based estimators, volatility models, return-based
volatility, volatility of volatility and the cone. TA-Lib has none of these."""

from . import row

HL = ("high", "low")
OHLC = ("open", "high", "low", "close")
HLC = ("high", "low", "close")

ROWS = [
    row("ParkinsonVolatility", 20, 252, cols=HL),
    row("GarmanKlassVolatility", 20, 252, cols=OHLC),
    row("RogersSatchellVolatility", 20, 252, cols=OHLC),
    row("YangZhangVolatility", 20, 252, cols=OHLC),
    row("EwmaVolatility", 0.94, fast=True),
    row("Garch11", 0.000002, 0.1, 0.88, fast=True),
    row("HistoricalVolatility", 20, 252, fast=True),
    row("RealizedVolatility", 20, fast=True),
    row("BipowerVariation", 20, fast=True),
    row("JumpIndicator", 20, 3.0, fast=True),
    row("VolatilityOfVolatility", 20, 20, fast=True),
    row("VolatilityCone", 20, 60, cols=HLC),
]
