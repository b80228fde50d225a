"""Statistics of one series: moments, residual deviations, Jarque-Bera, log
return, order statistics, entropy, Hurst, autocorrelation and R-squared."""

from . import TA, row

ROWS = [
    row("Variance", 20, fast=True, peer=TA("VAR", 20, 1.0)),
    row("ZScore", 20, fast=True),
    row("CoefficientOfVariation", 20, fast=True),
    row("Skewness", 20, fast=True),
    row("Kurtosis", 20, fast=True),
    row("StandardError", 14, fast=True),
    row("DetrendedStdDev", 14, fast=True),
    row("RSquared", 14, fast=True),
    row("JARQUEBERA", 20, fast=True),
    row("LogReturn", 1, fast=True),
    row("RollingQuantile", 21, 0.5, fast=True, peer=TA("PERCENTILE", 21, 50.0)),
    row("RollingQuantile", 20, 0.5, fast=True),
    row("RollingIqr", 14, fast=True),
    row("RollingPercentileRank", 14, fast=True),
    row("MedianAbsoluteDeviation", 20, fast=True),
    row("ROLLINGMINMAX", 20, fast=True),
    row("SHANNONENT", 20, 8, fast=True),
    row("SAMPLEENT", 20, 2, 0.2, fast=True),
    row("HurstExponent", 100, 4, fast=True),
    row("Autocorrelation", 20, 1, fast=True),
]
