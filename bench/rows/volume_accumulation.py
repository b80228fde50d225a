"""Volume: the accumulation/distribution line, the Chaikin oscillator, the money
flow windows and index, the cumulative volume lines and the Williams A/D."""

from . import TA, row

HLCV = ("high", "low", "close", "volume")
HLC = ("high", "low", "close")
CV = ("close", "volume")

ROWS = [
    row("ADL", cols=HLCV, peer=TA("AD")),
    # The peer's averages start from the first line value, ours from the mean
    # of the first fast (slow) values: the rows agree once both have decayed.
    row("ChaikinOscillator", 3, 10, cols=HLCV, fast=True, peer=TA("ADOSC", 3, 10)),
    row("ChaikinMoneyFlow", 20, cols=HLCV),
    row("TwiggsMoneyFlow", 21, cols=HLCV),
    row("MFI", 14, cols=HLCV, peer=TA("MFI", 14)),
    row("OBV", cols=CV, peer=TA("OBV")),
    row("VolumePriceTrend", cols=CV, peer=TA("PVT")),
    row("NVI", cols=CV, peer=TA("NVI")),
    row("PVI", cols=CV, peer=TA("PVI")),
    row("TradeVolumeIndex", 0.25, cols=CV),
    row("Wad", cols=HLC, peer=TA("WAD")),
    row("AdOscillator", cols=HLC),
]
