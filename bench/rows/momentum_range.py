"""Momentum: the range oscillators (stochastic family, CCI family, Ultimate
oscillator, balance of power)."""

from . import TA, row

HLC = ("high", "low", "close")
OHLC = ("open", "high", "low", "close")

ROWS = [
    row("Stochastic", 14, 3, cols=HLC, peer=TA("STOCHF", 14, 3, 0)),
    row("WilliamsR", 14, cols=HLC, peer=TA("WILLR", 14)),
    # The peer smooths with slowperiod first, then fastperiod.
    row("SMI", 13, 25, 2, cols=HLC, peer=TA("SMI", 13, 2, 25, 9, out=0)),
    row("KasePermissionStochastic", 9, 3, cols=HLC),
    row("CCI", 20, cols=HLC, peer=TA("CCI", 20)),
    row("StochasticCCI", 14, cols=HLC),
    row("ADAPTIVECCI", 20, cols=HLC),
    row("UltimateOscillator", 7, 14, 28, cols=HLC, peer=TA("ULTOSC", 7, 14, 28)),
    row("BalanceOfPower", cols=OHLC, peer=TA("BOP")),
]
