"""Momentum: rate of change, KST, Coppock and the smoothed momentum oscillators."""

from . import TA, Stream, row

ROWS = [
    row("MOM", 10, fast=True, peer=TA("MOM", 10)),
    row("ROC", 10, fast=True, peer=TA("ROC", 10), stream=Stream("ROC", (10,))),
    row("ROCP", 10, fast=True, peer=TA("ROCP", 10)),
    row("ROCR", 10, fast=True, peer=TA("ROCR", 10)),
    row("ROCR100", 10, fast=True, peer=TA("ROCR100", 10)),
    row("KST"),
    row("Coppock", 14, 11, 10, fast=True, peer=TA("COPPOCK", 10, 11, 14)),
    # talipp's TRIX is another quantity (it differs from TA-Lib's and ours for good): no stream peer.
    row("TRIX", 30, fast=True, peer=TA("TRIX", 30)),
    row("TSI", 25, 13, fast=True, peer=TA("TSI", 25, 13), stream=Stream("TSI", (25, 13))),
    row("PMO", 35, 20, fast=True),
    row("WAVE_PM", 32, 3, fast=True),
    row("AnchoredRSI", fast=True),
]
