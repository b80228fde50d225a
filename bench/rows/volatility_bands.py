"""Volatility: the Bollinger window and what is built on it, the TTM squeeze,
the dispersion measures and the relative volatility index."""

from . import TA, row

HL = ("high", "low")
HLC = ("high", "low", "close")

ROWS = [
    row("BollingerBands", 20, 2.0, fast=True, peer=TA("BBANDS", 20, 2.0, 2.0, 0, ours=(0, 1, 2))),
    row("BollingerBandwidth", 20, 2.0, fast=True),
    row("PercentB", 20, 2.0, fast=True),
    row("DoubleBollinger", 20, 1.0, 2.0),
    row("TtmSqueeze", 20, 2.0, 1.5, cols=HLC),
    row("StdDev", 20, fast=True, peer=TA("STDDEV", 20, 1.0)),
    row("UlcerIndex", 14, fast=True),
    row("ChaikinVolatility", 10, 10, cols=HL, peer=TA("CVI", 10, 10)),
    row("RVIVolatility", 10, fast=True, peer=TA("RVI", 10, 10)),
]
