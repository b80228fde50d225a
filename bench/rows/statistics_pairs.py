"""Statistics of two series: correlations, co-movement, hedge ratios, spreads,
econometric tests and relative strength. TA-Lib pairs only PearsonCorrelation
(CORREL); its BETA regresses one-bar returns and is not our Beta."""

from . import PAIR, TA, row

ROWS = [
    row("PearsonCorrelation", 20, input=PAIR, fast=True, peer=TA("CORREL", 20)),
    row("SpearmanCorrelation", 20, input=PAIR),
    row("KendallTau", 20, input=PAIR),
    row("RollingCorrelation", 20, input=PAIR),
    row("RollingCovariance", 20, input=PAIR),
    row("LeadLagCrossCorrelation", 20, 10, input=PAIR),
    row("Beta", 20, input=PAIR),
    row("PairwiseBeta", 20, input=PAIR),
    row("BetaNeutralSpread", 20, input=PAIR),
    row("KalmanHedgeRatio", input=PAIR),
    row("Cointegration", 30, 1, input=PAIR),
    row("GrangerCausality", 60, 1, input=PAIR),
    row("HasbrouckInformationShare", 20, input=PAIR),
    row("PairSpreadZScore", 20, 20, input=PAIR),
    row("SpreadBollingerBands", 20, 2.0, input=PAIR),
    row("SpreadAr1Coefficient", 40, input=PAIR),
    row("OuHalfLife", 60, input=PAIR),
    row("DistanceSsd", 20, input=PAIR),
    row("SpreadHurst", 60, input=PAIR),
    row("VarianceRatio", 60, 2, input=PAIR),
    row("RelativeStrengthAB", 20, 14, input=PAIR),
]
