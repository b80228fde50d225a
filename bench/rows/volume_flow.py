"""Volume: VWAP family, volume oscillators, force and demand indices, per-bar volume measures."""

from . import TA, row

HLCV = ("high", "low", "close", "volume")
CV = ("close", "volume")
HLV = ("high", "low", "volume")

ROWS = [
    row("VWAP", cols=HLCV, peer=TA("VWAP")),
    row("RollingVWAP", 20, cols=HLCV),
    row("AnchoredVWAP", cols=HLCV),
    row("VolumeOscillator", 14, 28, cols=("volume",), peer=TA("PVO", 14, 28, 0)),
    row("VolumeWeightedMacd", 12, 26, 9, cols=CV),
    row("KVO", 34, 55, cols=HLCV),
    row("VZO", 14, cols=CV),
    row("ForceIndex", 13, cols=CV, peer=TA("EFI", 13)),
    row("DemandIndex", 10, cols=HLCV),
    row("Equivolume", 20, cols=HLV),
    row("CandleVolume", 20, cols=("open", "close", "volume")),
    row("MarketFacilitationIndex", cols=HLV),
    row("IntradayIntensity", cols=HLCV),
    row("BetterVolume", 14, cols=("open", "high", "low", "close", "volume")),
    row("EaseOfMovement", 14, 100000000.0, cols=HLV),
    row("TSV", 18, cols=CV),
    row("VolumeRsi", 14, cols=CV),
]
