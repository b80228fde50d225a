"""Order-book and trade-flow measures (no TA-Lib counterpart)."""

from rows import BOOK, MID_TRADE, TRADE, row

ROWS = [
    row("OrderBookImbalanceTop1", input=BOOK),
    row("OrderBookImbalanceTopN", 5, input=BOOK),
    row("OrderBookImbalanceFull", input=BOOK),
    row("Microprice", input=BOOK),
    row("QuotedSpread", input=BOOK),
    row("DepthSlope", input=BOOK),
    row("OrderFlowImbalance", 20, input=BOOK),
    row("SignedVolume", input=TRADE),
    row("CumulativeVolumeDelta", input=TRADE),
    row("TradeImbalance", 50, input=TRADE),
    row("TradeSignAutocorrelation", 20, input=TRADE),
    row("Pin", 50, input=TRADE),
    row("Vpin", 50.0, 50, input=TRADE),
    row("AmihudIlliquidity", 20, input=TRADE),
    row("RollMeasure", 20, input=TRADE),
    row("EffectiveSpread", input=MID_TRADE),
    row("RealizedSpread", 5, input=MID_TRADE),
    row("KylesLambda", 50, input=MID_TRADE),
    # a list of whole ladders: a wide tick keeps the 1,000,000 tables small
    row("Footprint", 50.0, input=TRADE),
]
