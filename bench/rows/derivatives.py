"""Derivatives measures (funding, basis, open interest, positioning). No peer
library computes these; the rows time our update and batch."""

from . import ticks, row

RATE = ticks("rate")
PRICES2 = ticks("close", "other")
OI = ticks("volume")

ROWS = [
    row("FundingRate", input=RATE),
    row("FundingRateMean", 24, input=RATE),
    row("FundingRateZScore", 24, input=RATE),
    row("FundingImpliedApr", 1095.0, input=RATE),
    row("FundingBasis", input=PRICES2),
    row("PerpetualPremiumIndex", input=PRICES2),
    row("TermStructureBasis", input=PRICES2),
    row("CalendarSpread", input=PRICES2),
    row("OIPriceDivergence", 24, input=ticks("volume", "close")),
    row("OIWeighted", input=ticks("close", "volume")),
    row("OpenInterestDelta", input=OI),
    row("OpenInterestMomentum", 24, input=OI),
    row("OiToVolumeRatio", input=ticks("volume", "close", "other")),
    row("EstimatedLeverageRatio", input=ticks("volume", "other")),
    row("LongShortRatio", input=ticks("volume", "close")),
    row("TakerBuySellRatio", input=ticks("close", "other")),
    row("LiquidationFeatures", input=ticks("volume", "close")),
]
