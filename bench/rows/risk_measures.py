"""Risk measures: value at risk and tail ratios, level drawdowns and the
drawdown-based ratios. TA-Lib has none of these. The input is the price
column, around 100: the level classes read it as levels; for the classes of
returns every value is a gain, so the window scans run in full but find no
loss (CommonSenseRatio then skips its sorted half)."""

from . import row

ROWS = [
    row("ValueAtRisk", 20, 0.95, fast=True),
    row("ConditionalValueAtRisk", 20, 0.95, fast=True),
    row("TailRatio", 20, fast=True),
    row("CommonSenseRatio", 20, fast=True),
    row("MaxDrawdown", 20, fast=True),
    row("AverageDrawdown", 20, fast=True),
    row("PainIndex", 20, fast=True),
    row("DrawdownDuration"),
    row("RecoveryFactor", fast=True),
    row("CalmarRatio", 20, fast=True),
    row("MartinRatio", 14, fast=True),
    row("SterlingRatio", 12, fast=True),
    row("BurkeRatio", 12, fast=True),
]
