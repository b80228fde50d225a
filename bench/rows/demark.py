"""DeMark and pivots: TD setup studies, the TD moving average, the TD oscillators, the one-candle
level calculators and the TD bar patterns (no TA-Lib counterpart)."""

from . import row

HL = ("high", "low")
HLC = ("high", "low", "close")
OHLC = ("open", "high", "low", "close")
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
    row("DemarkPivots", cols=OHLC),
    row("TDRangeProjection", cols=OHLC),
    row("ClassicPivots", cols=HLC),
    row("Camarilla", cols=HLC),
    row("FibonacciPivots", cols=HLC),
    row("WoodiePivots", cols=HLC),
    row("CentralPivotRange", cols=HLC),
    row("TDClop", cols=OHLC),
    row("TDClopwin", cols=OHLC),
    row("TDCamouflage", cols=OHLC),
    row("TDPropulsion", cols=OHLC),
    row("TDOpen", cols=OHLC),
    row("TDTrap", cols=OHLC),
    row("TDDifferential", cols=HLC),
]
