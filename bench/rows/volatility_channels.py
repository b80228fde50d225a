"""Volatility: channels and bands from window extremes, order statistics,
averages and regressions."""

from . import TA, row

HL = ("high", "low")
HLC = ("high", "low", "close")
HLCV = ("high", "low", "close", "volume")

ROWS = [
    row("Donchian", 20, cols=HL, peer=TA("DONCHIAN", 20)),
    row("FractalChaosBands", 2, cols=HL),
    row("HurstChannel", 10, 0.5, cols=HLC),
    row("MedianChannel", 20, 2.0),
    row("QuartileBands", 20),
    row("BomarBands", 20, 0.85),
    row("BomarBands", 50, 0.85),
    row("MaEnvelope", 20, 0.025),
    row("AccelerationBands", 20, 4.0, cols=HLC, peer=TA("ACCBANDS", 20)),
    row("VwapStdDevBands", 2.0, cols=HLCV),
    row("LinRegChannel", 20, 2.0),
    row("StandardErrorBands", 21, 2.0),
    row("ProjectionBands", 14, cols=HL),
]
