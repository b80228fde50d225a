"""Risk ratios: mean-deviation, benchmark-relative, downside and threshold
ratios, the K-ratio and the win/loss statistics. TA-Lib has none of these.
The input is the price column, around 100: the levels of 100 split it on
both sides; the two-series classes take the close as the asset and the
second price series as the benchmark."""

from . import PAIR, row

ROWS = [
    row("SharpeRatio", 20, fast=True),
    row("M2Measure", 20, 0.0, 0.02, fast=True),
    row("InformationRatio", 20, input=PAIR),
    row("Alpha", 20, input=PAIR),
    row("TreynorRatio", 20, input=PAIR),
    row("SortinoRatio", 20, 100.0, fast=True),
    row("UpsidePotentialRatio", 20, 100.0, fast=True),
    row("OmegaRatio", 20, 100.0, fast=True),
    row("KRatio", 30, fast=True),
    row("ProfitFactor", 20, fast=True),
    row("GainLossRatio", 20, fast=True),
    row("KellyCriterion", 20, fast=True),
    row("GainToPainRatio", 12, fast=True),
    row("Expectancy", 20, fast=True),
    row("WinRate", 20, fast=True),
]
