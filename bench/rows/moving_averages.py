"""Moving averages: the core windows and the adaptive averages."""

from . import TA, Fn, Stream, row


def _numpy_sma20(close):
    # A numpy baseline, not a peer library: the running-sum window mean.
    import numpy as np

    out = np.full_like(close, np.nan)
    if len(close) < 20:
        return out
    c = np.cumsum(close)
    out[19] = c[19]
    out[20:] = c[20:] - c[:-20]
    out[19:] /= 20
    return out


ROWS = [
    row("SMA", 20, fast=True, peer=TA("SMA", 20), also=[Fn("numpy cumsum(20)", _numpy_sma20)],
        stream=Stream("SMA", (20,))),
    row("EMA", 20, fast=True, peer=TA("EMA", 20), stream=Stream("EMA", (20,))),
    row("WMA", 20, fast=True, peer=TA("WMA", 20), stream=Stream("WMA", (20,))),
    row("DEMA", 20, fast=True, peer=TA("DEMA", 20)),
    row("TEMA", 20, fast=True, peer=TA("TEMA", 20)),
    row("TRIMA", 20, fast=True, peer=TA("TRIMA", 20)),
    row("HMA", 20, fast=True, peer=TA("HMA", 20)),
    row("EHMA", 9, fast=True),
    row("SMMA", 30, fast=True, peer=TA("RMA", 30)),
    row("ZLEMA", 30, fast=True, peer=TA("ZLEMA", 30)),
    row("VWMA", 30, cols=("close", "volume"), peer=TA("VWMA", 30)),
    row("EVWMA", 20, cols=("close", "volume")),
    row("KAMA", 10, 2, 30, fast=True, peer=TA("KAMA", 10)),
    row("T3", 5, 0.7, fast=True, peer=TA("T3", 5, 0.7)),
    row("GD", 5, 0.7, fast=True),
    row("MAMA", 0.5, 0.05, peer=TA("MAMA", 0.5, 0.05)),
    row("FAMA", 0.5, 0.05, fast=True, peer=TA("MAMA", 0.5, 0.05, out=1)),
    row("ALMA", 9, 0.85, 6.0, fast=True),
    row("FRAMA", 16, fast=True),
    row("McGinleyDynamic", 10, fast=True),
    row("VIDYA", 14, 9, fast=True),
    row("JMA", 14, 0.0, 2, fast=True),
    row("HoltWinters", 0.2, 0.1, fast=True),
    row("SWMA", 14, fast=True),
    row("GMA", 14, fast=True),
    row("MedianMA", 14, fast=True),
    row("AdaptiveLaguerre", 13, fast=True),
]
