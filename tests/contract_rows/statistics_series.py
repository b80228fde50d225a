import math

import quorix as q
from contract import MAX, MAX_PERIOD, ZERO, Row, window_errors
from contract import TWO_POINTS, WINDOW_OF_ONE, exempt

HUGE = 2**64 - 1  # converts, but no buffer can hold it

SE_MIN = "invalid period: standard error needs period >= 3"
DSD_MIN = "invalid period: detrended stddev needs period >= 2"
SKEW_MIN = "invalid period: skewness needs period >= 3"
KURT_MIN = "invalid period: kurtosis needs period >= 4"
JB_MIN = "invalid period: Jarque-Bera needs period >= 4"
R2_MIN = "invalid period: R\u00b2 needs period >= 2"
QUANTILE = "invalid parameter: rolling quantile must be a finite value in [0.0, 1.0]"
MINMAX_MIN = "invalid period: min-max scaler needs period >= 2"
BINS_MIN = "invalid period: Shannon entropy needs bins >= 2"
SAMPLE_MIN = "invalid period: sample entropy needs period >= m + 2"
R_FACTOR = "invalid parameter: sample entropy r_factor must be finite and positive"
CHUNKS_MIN = "invalid period: Hurst chunks must be >= 2"
HURST_PERIOD = "invalid period: Hurst period must be >= 2 * chunks"
LAG_MIN = "invalid period: autocorrelation lag must be >= 1"
LAG_PERIOD = "invalid period: autocorrelation needs period > lag"


def period_rows(cls, default, least=1, errors=None, fast="exact", warm=0, extra=(), tol=1e-9, name=None):
    """The class-facts row (default period) and rows at the smallest period and
    a few others; `warm` is what the warm-up adds to the period."""
    cname = cls.__name__
    errors = window_errors() if errors is None else errors
    rows = [Row(cls, (), repr=f"{cname}(period={default})", name=name, warmup=default + warm, fast=fast, tol=tol,
                signature=f"(period={default})", getters={"period": default},
                accepted=[((least,), least + warm), ((MAX_PERIOD,), MAX_PERIOD + warm)],
                errors=errors + [({"period": -1}, OverflowError, None, "period"),
                                 ({"period": 2.0}, TypeError, None, "period")])]
    for p in (least,) + tuple(extra):
        rows.append(Row(cls, (p,), repr=f"{cname}(period={p})", name=name, warmup=p + warm, fast=fast, tol=tol))
    return rows


def min_errors(message, least):
    """A class minimum tested before MAX_PERIOD, zero included."""
    return [((0,), ValueError, message), ((least - 1,), ValueError, message), ((MAX_PERIOD + 1,), ValueError, MAX)]


ROWS = [
    *period_rows(q.Variance, 20, extra=(2, 5)),
    *period_rows(q.ZScore, 20, extra=(3,)),
    *period_rows(q.CoefficientOfVariation, 20, extra=(3,)),
    *period_rows(q.Skewness, 20, least=3, errors=min_errors(SKEW_MIN, 3), fast="kernel", extra=(15, 16, 64),
                 tol=1e-12),
    *period_rows(q.Kurtosis, 20, least=4, errors=min_errors(KURT_MIN, 4), extra=(7,)),
    *period_rows(q.StandardError, 14, least=3, errors=min_errors(SE_MIN, 3), extra=(5,)),
    *period_rows(q.DetrendedStdDev, 14, least=2, errors=min_errors(DSD_MIN, 2), extra=(5,)),
    *period_rows(q.RSquared, 14, least=2, errors=min_errors(R2_MIN, 2), extra=(5,)),
    *period_rows(q.JARQUEBERA, 20, least=4, errors=[((0,), ValueError, ZERO), ((MAX_PERIOD + 1,), ValueError, MAX),
                                                    ((3,), ValueError, JB_MIN)], extra=(9,), name="JarqueBera"),
    *period_rows(q.LogReturn, 1, warm=1, extra=(3,)),
    *period_rows(q.RollingIqr, 14, extra=(2, 5)),
    *period_rows(q.RollingPercentileRank, 14, extra=(4,)),
    *period_rows(q.MedianAbsoluteDeviation, 20, extra=(2, 5)),
    *period_rows(q.ROLLINGMINMAX, 20, least=2, errors=window_errors() + [((1,), ValueError, MINMAX_MIN)],
                 extra=(5,), name="RollingMinMaxScaler"),
    Row(q.RollingQuantile, (), repr="RollingQuantile(period=20, quantile=0.5)", warmup=20, fast="exact",
        signature="(period=20, quantile=0.5)", getters={"period": 20, "quantile": 0.5},
        accepted=[((1, 1.0), 1), ((20, -0.0), 20), ((MAX_PERIOD, 0.0), MAX_PERIOD)],
        errors=window_errors() + [((0, 1.5), ValueError, ZERO), ((MAX_PERIOD + 1, math.nan), ValueError, MAX),
                                  ((20, 1.5), ValueError, QUANTILE), ((20, math.nan), ValueError, QUANTILE),
                                  ((20, math.inf), ValueError, QUANTILE), ((20, -1e-300), ValueError, QUANTILE),
                                  ((20, 1.0000000000000002), ValueError, QUANTILE),
                                  ({"quantile": "x"}, TypeError, None, "quantile"),
                                  ({"period": -1, "quantile": "x"}, OverflowError, None, "period")]),
    Row(q.RollingQuantile, (1,), repr="RollingQuantile(period=1, quantile=0.5)", warmup=1, fast="exact"),
    Row(q.RollingQuantile, (7, 0.3), repr="RollingQuantile(period=7, quantile=0.3)", warmup=7, fast="exact"),
    Row(q.RollingQuantile, (6, 1.0), repr="RollingQuantile(period=6, quantile=1)", warmup=6, fast="exact"),
    Row(q.SHANNONENT, (), repr="SHANNONENT(period=20, bins=8)", name="ShannonEntropy", warmup=20, fast="exact",
        signature="(period=20, bins=8)", getters={"value": None, "params": (20, 8)},
        accepted=[((1, 2), 1), ((5, MAX_PERIOD), 5), ((MAX_PERIOD + 1, 2), MAX_PERIOD + 1)],
        errors=[((0,), ValueError, ZERO), ((20, 0), ValueError, ZERO), ((0, 1), ValueError, ZERO),
                ((20, 1), ValueError, BINS_MIN), ((HUGE, 1), ValueError, BINS_MIN),
                ((20, MAX_PERIOD + 1), ValueError, MAX), ((HUGE, 8), MemoryError, None),
                ({"bins": -1}, OverflowError, None, "bins")]),
    Row(q.SHANNONENT, (5, 2), repr="SHANNONENT(period=5, bins=2)", name="ShannonEntropy", warmup=5, fast="exact",
        getters={"value": None, "params": (5, 2)}),
    Row(q.SHANNONENT, (1, 3), repr="SHANNONENT(period=1, bins=3)", name="ShannonEntropy", warmup=1, fast="exact"),
    Row(q.SAMPLEENT, (), repr="SAMPLEENT(period=20, m=2, r_factor=0.2)", name="SampleEntropy", warmup=20,
        fast="exact", signature="(period=20, m=2, r_factor=0.2)", getters={"value": None, "params": (20, 2, 0.2)},
        accepted=[((4, 2), 4), ((3, 1, 5e-324), 3), ((MAX_PERIOD + 1, 1), MAX_PERIOD + 1)],
        errors=[((0,), ValueError, ZERO), ((20, 0), ValueError, ZERO), ((0, 0, -1.0), ValueError, ZERO),
                ((3, 2), ValueError, SAMPLE_MIN), ((20, HUGE), ValueError, SAMPLE_MIN),
                ((20, 19, 0.0), ValueError, SAMPLE_MIN), ((20, 2, 0.0), ValueError, R_FACTOR),
                ((20, 2, -0.0), ValueError, R_FACTOR), ((20, 2, -1.0), ValueError, R_FACTOR),
                ((20, 2, math.nan), ValueError, R_FACTOR), ((20, 2, math.inf), ValueError, R_FACTOR),
                ((HUGE, 2), MemoryError, None), ({"r_factor": "x"}, TypeError, None, "r_factor"),
                ({"m": -1}, OverflowError, None, "m")]),
    Row(q.SAMPLEENT, (6, 1, 0.5), repr="SAMPLEENT(period=6, m=1, r_factor=0.5)", name="SampleEntropy", warmup=6,
        fast="exact", getters={"value": None, "params": (6, 1, 0.5)}),
    Row(q.SAMPLEENT, (12, 3, 1.25), repr="SAMPLEENT(period=12, m=3, r_factor=1.25)", name="SampleEntropy",
        warmup=12, fast="exact"),
    Row(q.HurstExponent, (), repr="HurstExponent(period=100, chunks=4)", warmup=100, fast="exact",
        signature="(period=100, chunks=4)", getters={"period": 100, "chunks": 4},
        accepted=[((4, 2), 4), ((8, 4), 8), ((2 * MAX_PERIOD, MAX_PERIOD), 2 * MAX_PERIOD)],
        errors=[({"chunks": 1}, ValueError, CHUNKS_MIN), ((0, 0), ValueError, CHUNKS_MIN),
                ((0, MAX_PERIOD + 1), ValueError, MAX), ((7, 4), ValueError, HURST_PERIOD),
                ((0, 2), ValueError, HURST_PERIOD), ((HUGE, 4), MemoryError, None),
                ({"chunks": -1}, OverflowError, None, "chunks"), ({"period": "x"}, TypeError, None, "period")]),
    Row(q.HurstExponent, (8, 2), repr="HurstExponent(period=8, chunks=2)", warmup=8, fast="exact"),
    Row(q.HurstExponent, (33, 5), repr="HurstExponent(period=33, chunks=5)", warmup=33, fast="exact"),
    Row(q.Autocorrelation, (), repr="Autocorrelation(period=20, lag=1)", warmup=20, fast="exact",
        signature="(period=20, lag=1)", getters={"period": 20, "lag": 1},
        accepted=[((2, 1), 2), ((MAX_PERIOD + 1, MAX_PERIOD), MAX_PERIOD + 1)],
        errors=[((20, 0), ValueError, LAG_MIN), ((0, 0), ValueError, LAG_MIN), ((5, 5), ValueError, LAG_PERIOD),
                ((0,), ValueError, LAG_PERIOD), ((1,), ValueError, LAG_PERIOD), ((HUGE, 1), MemoryError, None),
                ({"lag": -1}, OverflowError, None, "lag")]),
    Row(q.Autocorrelation, (2, 1), repr="Autocorrelation(period=2, lag=1)", warmup=2, fast="exact"),
    Row(q.Autocorrelation, (10, 4), repr="Autocorrelation(period=10, lag=4)", warmup=10, fast="exact"),
]

# Rows whose sampled values the second window rule cannot tell apart, and why.
ROWS = exempt(
    ROWS,
    one_value={
        q.CoefficientOfVariation: {(1,): WINDOW_OF_ONE},
        q.DetrendedStdDev: {(2,): TWO_POINTS},
        q.MedianAbsoluteDeviation: {(1,): WINDOW_OF_ONE},
        q.RollingIqr: {(1,): WINDOW_OF_ONE},
        q.RollingPercentileRank: {(1,): WINDOW_OF_ONE},
        q.SHANNONENT: {(1, 3): WINDOW_OF_ONE},
        q.Variance: {(1,): WINDOW_OF_ONE},
        q.ZScore: {(1,): WINDOW_OF_ONE},
    },
)
