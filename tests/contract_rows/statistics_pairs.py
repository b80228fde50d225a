import quorix as q
from contract import MAX, MAX_PERIOD, PAIR_AB, PAIR_ASSET, PAIR_XY, ZERO, Row
from contract import exempt, FILTER, FLAT_SPREAD_TEST, PAIR_OF_TWO, RECURSIVE

HUGE = 2**64 - 1  # converts, but no buffer can hold it
PAIR_DOC = "Batch over two equally-sized series."
AB_DOC = "Batch over two equally-sized series: `a` and `b`."
AB_PRICES_DOC = "Batch over two equally-sized series of prices: `a` and `b`."


def matrix_doc(columns):
    return (f"Batch over two equally-sized series. Returns a 2D array of shape\n`(n, {len(columns)})` with columns "
            f"`[{', '.join(columns)}]`. Warmup rows are\nNaN.")


def least(message, *lead):
    """A period of 0 and 1 give the class's own minimum text; MAX_PERIOD + 1 the limit's."""
    text = f"invalid period: {message}"
    return [(lead + (0,), ValueError, text), (lead + (1,), ValueError, text),
            (lead + (MAX_PERIOD + 1,), ValueError, MAX), (lead + (-1,), OverflowError, None, "period"),
            ({"period": 2.0}, TypeError, None, "period")]


def window_row(cls, kind, message, doc=None, warmup=lambda p: p, least_period=2, getters=None, **kw):
    name = cls.__name__
    docs = {"batch": doc} if doc else {}
    return [
        Row(cls, (), kind=kind, repr=f"{name}(period=20)" if least_period <= 20 else None, warmup=warmup(20),
            signature="(period=20)", getters={"period": 20, **(getters or {})}, docs=docs,
            errors=least(message), accepted=[((least_period,), warmup(least_period)),
                                             ((MAX_PERIOD,), warmup(MAX_PERIOD))], **kw),
        Row(cls, (least_period,), kind=kind, repr=f"{name}(period={least_period})", warmup=warmup(least_period), **kw),
    ]


ROWS = [
    *window_row(q.PearsonCorrelation, PAIR_XY, "pearson correlation needs period >= 2", PAIR_DOC, fast="kernel",
                tol=1e-9, methods={"batch_fast": "($self, x, y)"}),
    Row(q.PearsonCorrelation, (16,), kind=PAIR_XY, repr="PearsonCorrelation(period=16)", warmup=16, fast="kernel",
        tol=1e-9, n=700),
    *window_row(q.SpearmanCorrelation, PAIR_XY, "spearman correlation needs period >= 2", PAIR_DOC),
    *window_row(q.KendallTau, PAIR_XY, "Kendall tau needs period >= 2", PAIR_DOC, getters={"value": None}),
    *window_row(q.RollingCorrelation, PAIR_AB, "rolling correlation needs period >= 2", AB_DOC,
                warmup=lambda p: p + 1),
    *window_row(q.RollingCovariance, PAIR_AB, "rolling covariance needs period >= 2", AB_DOC,
                warmup=lambda p: p + 1),
    *window_row(q.Beta, PAIR_ASSET, "beta needs period >= 2", "Batch over two equally-sized series: asset and benchmark."),
    *window_row(q.PairwiseBeta, PAIR_AB, "pairwise beta needs period >= 2", AB_PRICES_DOC, warmup=lambda p: p + 1),
    *window_row(q.BetaNeutralSpread, PAIR_AB, "beta-neutral spread needs period >= 2", AB_DOC),
    *window_row(q.DistanceSsd, PAIR_AB, "distance SSD needs period >= 2", AB_DOC),
    Row(q.SpreadAr1Coefficient, (), kind=PAIR_AB, repr="SpreadAr1Coefficient(period=40)", warmup=40,
        signature="(period=40)", getters={"period": 40}, docs={"batch": AB_PRICES_DOC},
        errors=[((n,), ValueError, "invalid period: AR(1) spread coefficient needs period >= 3") for n in (0, 2)]
        + [((MAX_PERIOD + 1,), ValueError, MAX)], accepted=[((3,), 3), ((MAX_PERIOD,), MAX_PERIOD)]),
    Row(q.SpreadAr1Coefficient, (3,), kind=PAIR_AB, repr="SpreadAr1Coefficient(period=3)", warmup=3),
    Row(q.OuHalfLife, (), kind=PAIR_AB, repr="OuHalfLife(period=60)", warmup=60, signature="(period=60)",
        getters={"period": 60}, docs={"batch": AB_DOC},
        errors=[((n,), ValueError, "invalid period: OU half-life needs period >= 3") for n in (0, 2)]
        + [((MAX_PERIOD + 1,), ValueError, MAX)], accepted=[((3,), 3)]),
    Row(q.OuHalfLife, (3,), kind=PAIR_AB, repr="OuHalfLife(period=3)", warmup=3),
    Row(q.SpreadHurst, (), kind=PAIR_AB, repr="SpreadHurst(period=60)", warmup=60, signature="(period=60)",
        getters={"period": 60}, docs={"batch": AB_DOC},
        errors=[((n,), ValueError, "invalid period: spread Hurst needs period >= 8") for n in (0, 7)]
        + [((MAX_PERIOD + 1,), ValueError, MAX)], accepted=[((8,), 8), ((MAX_PERIOD,), MAX_PERIOD)]),
    Row(q.SpreadHurst, (8,), kind=PAIR_AB, repr="SpreadHurst(period=8)", warmup=8),
    Row(q.VarianceRatio, (), kind=PAIR_AB, repr="VarianceRatio(period=60, q=2)", warmup=60,
        signature="(period=60, q=2)", getters={"period": 60, "q": 2}, docs={"batch": AB_DOC},
        errors=[((60, 1), ValueError, "invalid period: variance ratio needs q >= 2"),
                ((0, 0), ValueError, "invalid period: variance ratio needs q >= 2"),
                ((60, MAX_PERIOD + 1), ValueError, MAX),
                ((3, 2), ValueError, "invalid period: variance ratio needs period >= q + 2"),
                ((0, 2), ValueError, "invalid period: variance ratio needs period >= q + 2"),
                ((HUGE, 2), MemoryError, None), ((10, -1), OverflowError, None, "q")],
        accepted=[((4, 2), 4), ((MAX_PERIOD + 2, MAX_PERIOD), MAX_PERIOD + 2)]),
    Row(q.VarianceRatio, (12, 5), kind=PAIR_AB, repr="VarianceRatio(period=12, q=5)", warmup=12),
    Row(q.PairSpreadZScore, (), kind=PAIR_AB, repr="PairSpreadZScore(beta_period=20, z_period=20)", warmup=39,
        signature="(beta_period=20, z_period=20)", getters={"beta_period": 20, "z_period": 20},
        docs={"batch": AB_PRICES_DOC},
        errors=[((1, 20), ValueError, "invalid period: pair spread z-score needs beta_period >= 2"),
                ((1, 1), ValueError, "invalid period: pair spread z-score needs beta_period >= 2"),
                ((MAX_PERIOD + 1, 1), ValueError, MAX),
                ((20, 1), ValueError, "invalid period: pair spread z-score needs z_period >= 2"),
                ((20, MAX_PERIOD + 1), ValueError, MAX)],
        accepted=[((2, 2), 3), ((MAX_PERIOD, MAX_PERIOD), 2 * MAX_PERIOD - 1)]),
    Row(q.PairSpreadZScore, (2, 3), kind=PAIR_AB, repr="PairSpreadZScore(beta_period=2, z_period=3)", warmup=4),
    Row(q.SpreadBollingerBands, (), kind=PAIR_AB, outputs=4, repr="SpreadBollingerBands(period=20, num_std=2)",
        warmup=20, signature="(period=20, num_std=2.0)", getters={"period": 20, "num_std": 2.0},
        docs={"update": "Returns `(middle, upper, lower, percent_b)` or `None` during warmup.",
              "batch": matrix_doc(("middle", "upper", "lower", "percent_b"))},
        errors=[((1,), ValueError, "invalid period: spread bollinger bands needs period >= 2"),
                ((0, float("nan")), ValueError, "invalid period: spread bollinger bands needs period >= 2"),
                ((MAX_PERIOD + 1,), ValueError, MAX)]
        + [((20, v), ValueError, "invalid parameter: spread bollinger bands needs num_std > 0")
           for v in (0.0, -0.0, -1.0, float("nan"), float("inf"))],
        accepted=[((2, 5e-324), 2)]),
    Row(q.SpreadBollingerBands, (5, 1.5), kind=PAIR_AB, outputs=4, repr="SpreadBollingerBands(period=5, num_std=1.5)",
        warmup=5),
    Row(q.KalmanHedgeRatio, (), kind=PAIR_AB, outputs=3, repr="KalmanHedgeRatio(delta=0.0001, observation_var=0.001)",
        warmup=1, signature="(delta=1e-4, observation_var=1e-3)", getters={"delta": 1e-4, "observation_var": 1e-3},
        docs={"update": "Returns `(hedge_ratio, intercept, spread)` or `None` during warmup.",
              "batch": matrix_doc(("hedge_ratio", "intercept", "spread"))},
        errors=[((d,), ValueError, "invalid parameter: kalman hedge ratio needs delta in (0, 1)")
                for d in (1.0, 0.0, -0.0, float("nan"), float("inf"))]
        + [((1.0, float("inf")), ValueError, "invalid parameter: kalman hedge ratio needs delta in (0, 1)")]
        + [((1e-4, v), ValueError, "invalid parameter: kalman hedge ratio needs observation_var > 0")
           for v in (0.0, -1.0, float("inf"), float("nan"))]
        + [(("x",), TypeError, None, "delta")],
        accepted=[((5e-324, 5e-324), 1)]),
    Row(q.KalmanHedgeRatio, (0.01, 0.5), kind=PAIR_AB, outputs=3, repr="KalmanHedgeRatio(delta=0.01, observation_var=0.5)",
        warmup=1),
    Row(q.Cointegration, (), kind=PAIR_AB, outputs=3, repr="Cointegration(period=30, adf_lags=1)", warmup=30,
        signature="(period=30, adf_lags=1)", getters={"period": 30, "adf_lags": 1},
        docs={"update": "Returns `(hedge_ratio, spread, adf_stat)` or `None` during warmup.",
              "batch": matrix_doc(("hedge_ratio", "spread", "adf_stat"))},
        errors=[((5, 1), ValueError, "invalid period: cointegration needs period >= 2*adf_lags + 4"),
                ((0, 0), ValueError, "invalid period: cointegration needs period >= 2*adf_lags + 4"),
                ((HUGE, 2**63), ValueError, "invalid period: cointegration needs period >= 2*adf_lags + 4"),
                ((HUGE, HUGE), ValueError, "invalid period: cointegration needs period >= 2*adf_lags + 4"),
                ((HUGE, 1), MemoryError, None), ((2**63, 2**62 - 2), MemoryError, None)],
        accepted=[((4, 0), 4), ((6, 1), 6)]),
    Row(q.Cointegration, (12, 3), kind=PAIR_AB, outputs=3, repr="Cointegration(period=12, adf_lags=3)", warmup=12),
    Row(q.GrangerCausality, (), kind=PAIR_AB, repr="GrangerCausality(period=60, lag=1)", warmup=60,
        signature="(period=60, lag=1)", getters={"period": 60, "lag": 1},
        errors=[((60, 0), ValueError, "invalid period: granger causality needs lag >= 1"),
                ((0, 0), ValueError, "invalid period: granger causality needs lag >= 1"),
                ((60, MAX_PERIOD + 1), ValueError, MAX),
                ((4, 1), ValueError, "invalid period: granger causality needs period >= 3*lag + 2"),
                ((HUGE, 1), MemoryError, None), ((2**61, MAX_PERIOD), MemoryError, None)],
        accepted=[((5, 1), 5), ((11, 3), 11)]),
    Row(q.GrangerCausality, (11, 3), kind=PAIR_AB, repr="GrangerCausality(period=11, lag=3)", warmup=11),
    Row(q.HasbrouckInformationShare, (), kind=PAIR_AB, repr="HasbrouckInformationShare(period=20)", warmup=22,
        signature="(period=20)", getters={"period": 20},
        errors=[((n,), ValueError, "invalid period: information share needs period >= 6") for n in (0, 5)]
        + [((MAX_PERIOD + 1,), ValueError, MAX)], accepted=[((6,), 8), ((MAX_PERIOD,), MAX_PERIOD + 2)]),
    Row(q.HasbrouckInformationShare, (6,), kind=PAIR_AB, repr="HasbrouckInformationShare(period=6)", warmup=8),
    Row(q.LeadLagCrossCorrelation, (), kind=PAIR_AB, outputs=2, repr="LeadLagCrossCorrelation(window=20, max_lag=10)",
        warmup=40, signature="(window=20, max_lag=10)", getters={"window": 20, "max_lag": 10},
        docs={"update": q.LeadLagCrossCorrelation.update.__doc__, "batch": q.LeadLagCrossCorrelation.batch.__doc__},
        errors=[((n, 10), ValueError, "invalid period: lead-lag cross-correlation needs window >= 2") for n in (0, 1)]
        + [((MAX_PERIOD + 1, 0), ValueError, MAX),
           ((20, 0), ValueError, "invalid period: lead-lag cross-correlation needs max_lag >= 1"),
           ((2, HUGE), MemoryError, None), ((MAX_PERIOD, 2**63 - MAX_PERIOD // 2), MemoryError, None),
           ((20, -1), OverflowError, None, "max_lag")],
        accepted=[((2, 1), 4), ((MAX_PERIOD, 1), MAX_PERIOD + 2)]),
    Row(q.LeadLagCrossCorrelation, (3, 2), kind=PAIR_AB, outputs=2, repr="LeadLagCrossCorrelation(window=3, max_lag=2)",
        warmup=7),
    Row(q.RelativeStrengthAB, (), kind=PAIR_AB, outputs=3, repr="RelativeStrengthAB(ma_period=20, rsi_period=14)",
        warmup=20, signature="(ma_period=20, rsi_period=14)", getters={"ma_period": 20, "rsi_period": 14},
        docs={"update": "Returns `(ratio, ratio_ma, ratio_rsi)` or `None` during warmup.",
              "batch": matrix_doc(("ratio", "ratio_ma", "ratio_rsi"))},
        errors=[((0, 14), ValueError, ZERO), ((20, 0), ValueError, ZERO), ((0, 0), ValueError, ZERO),
                ((MAX_PERIOD + 1, 0), ValueError, MAX), ((20, MAX_PERIOD + 1), ValueError, MAX),
                ((20, -1), OverflowError, None, "rsi_period")],
        accepted=[((5, 14), 15), ((1, 1), 2)]),
    Row(q.RelativeStrengthAB, (5, 14), kind=PAIR_AB, outputs=3, repr="RelativeStrengthAB(ma_period=5, rsi_period=14)",
        warmup=15),
]

# The window rules (test_contract_windows.py) do not apply to these classes as they stand, for the reasons given.
ROWS = exempt(
    ROWS,
    memory={q.KalmanHedgeRatio: FILTER, q.RelativeStrengthAB: RECURSIVE},
    flat_level={q.KalmanHedgeRatio: "noise variances in squared price units"},
    conditioning={q.Beta: {(2,): PAIR_OF_TWO}, q.PairwiseBeta: {(2,): PAIR_OF_TWO},
                  q.PairSpreadZScore: {(2, 3): PAIR_OF_TWO}, q.Cointegration: {(): FLAT_SPREAD_TEST}},
)
