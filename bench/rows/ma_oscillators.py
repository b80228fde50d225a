"""Oscillators built from moving averages: the MACD family, PPO/APO, Bill Williams' lines, Elder's."""

from . import TA, row

HL = ("high", "low")
HLC = ("high", "low", "close")

ROWS = [
    row("MACD", 12, 26, 9, fast=True, peer=TA("MACD", 12, 26, 9)),
    row("MacdHistogram", 12, 26, 9, fast=True, peer=TA("MACD", 12, 26, 9, out=2)),
    row("MACDFIX", 9, fast=True, peer=TA("MACDFIX", 9)),
    row("MACDEXT", 12, 0, 26, 0, 9, 0, peer=TA("MACDEXT", 12, 0, 26, 0, 9, 0)),
    row("ZeroLagMACD", 12, 26, 9),
    row("PPO", 12, 26, fast=True, peer=TA("PPO", 12, 26, 1)),
    row("PpoHistogram", 12, 26, 9, fast=True),
    row("APO", 12, 26, fast=True, peer=TA("APO", 12, 26, 1)),
    row("AwesomeOscillator", 5, 34, cols=HL, peer=TA("AO", 5, 34)),
    row("AwesomeOscillatorHistogram", 5, 34, 5, cols=HL),
    row("AcceleratorOscillator", 5, 34, 5, cols=HL, peer=TA("AC", 5, 34, 5)),
    row("Alligator", 13, 8, 5, cols=HL),
    row("GatorOscillator", 13, 8, 5, cols=HLC),
    row("ElderRay", 13, cols=HLC, peer=TA("ERI", 13)),
    row("ElderImpulse", 13, 12, 26, 9, fast=True),
    row("STC", 23, 50, 10, 0.5, fast=True),
    row("WaveTrend", 10, 21, 4, cols=HLC),
]
