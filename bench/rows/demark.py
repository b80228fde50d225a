"""DeMark: TD setup studies, the TD moving average and the TD oscillators (no TA-Lib counterpart)."""

from . import row

HL = ("high", "low")
HLC = ("high", "low", "close")
OHLCV = ("open", "high", "low", "close", "volume")

ROWS = [
    row("TDSetup", 4, 9, cols=HLC),
    row("TDSequential", 4, 9, 2, 13, cols=HLC),
    row("TDCountdown", 4, 9, 2, 13, cols=HLC),
    row("TDCombo", 4, 9, 2, 13, cols=HLC),
    row("TDLines", 4, 9, cols=HLC),
    row("TDRiskLevel", 4, 9, cols=HLC),
    row("TDMovingAverage", 5, 13, cols=HL),
    row("TDDeMarker", 14, cols=HL),
    row("TDPressure", 5, cols=OHLCV),
    row("TDREI", 5, cols=HLC),
    row("TDDWave", 2, cols=HLC),
]
