"""Cycle filters: the Hilbert-transform family and the autocorrelation periodogram."""

from . import TA, row

ROWS = [
    row("HT_PHASOR", peer=TA("HT_PHASOR")),
    row("HilbertDominantCycle", fast=True, peer=TA("HT_DCPERIOD")),
    row("AdaptiveCycle", fast=True),
    row("HT_DCPHASE", fast=True, peer=TA("HT_DCPHASE")),
    row("SineWave", fast=True, peer=TA("HT_SINE", out=0)),
    row("HT_TRENDMODE", fast=True, peer=TA("HT_TRENDMODE")),
    row("AUTOCORRPGRAM", 10, 48, fast=True),
]
