"""Trend: the candle price transforms."""

from . import TA, row

HLC = ("high", "low", "close")

ROWS = [
    row("AVGPRICE", cols=("open", "high", "low", "close"), peer=TA("AVGPRICE")),
    row("TypicalPrice", cols=HLC, peer=TA("TYPPRICE")),
    row("MedianPrice", cols=("high", "low"), peer=TA("MEDPRICE")),
    row("WeightedClose", cols=HLC, peer=TA("WCLPRICE")),
    row("TrueRange", cols=HLC, peer=TA("TRANGE")),
]
