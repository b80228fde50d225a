"""Momentum: RSI and the oscillators built on it, CMO."""

from . import TA, Stream, row

ROWS = [
    row("RSI", 14, fast=True, peer=TA("RSI", 14), stream=Stream("RSI", (14,))),
    row("StochRSI", 14, 14, fast=True, peer=TA("STOCHRSI", 14, 14, 1, 0, out=0)),
    # Chande's CMO sums gains and losses over the window: the peer's CMOU, not its
    # Wilder-smoothed CMO.
    row("CMO", 14, fast=True, peer=TA("CMOU", 14)),
    row("FisherRSI", 14, fast=True),
    row("ConnorsRSI", 3, 2, 100, fast=True),
    row("QQE", 14, 5, 4.236),
    row("DerivativeOscillator", 14, 5, 3, 9, fast=True),
]
