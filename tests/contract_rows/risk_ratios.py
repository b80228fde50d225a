import math

import quorix as q
from contract import MAX, MAX_PERIOD, RETURN_PAIR, Row, least_period_errors, window_errors
from contract import exempt

EQUAL = "asset and benchmark must have equal length"
M2_PARAM = "invalid parameter: risk_free must be finite and benchmark_stddev finite and non-negative"
MAR_FINITE = "invalid parameter: mar must be finite"


def conversions(*more):
    """A period that does not convert as a count, then each float argument that does not convert."""
    return [({"period": -1}, OverflowError, None, "period"), ((2.5,), TypeError, None, "period")] + [
        ((20,) + (0.0,) * k + ("x",), TypeError, None, name) for k, name in enumerate(more)]


def floor(least, text, *floats):
    return least_period_errors(least, text) + conversions(*floats)


def window(cls, period, params=(), kind="returns", **kw):
    """A window class over `period` returns (or levels, with kind="scalar"):
    warm-up and readiness at `period`."""
    return Row(cls, (period,) + tuple(params), warmup=period, fast="exact", kind=kind, **kw)


# The contract returns lie about a mean of 0.0003: thresholds of 0.001 split them on both sides.
ROWS = [
    window(q.SharpeRatio, 20, repr="SharpeRatio(period=20, risk_free=0)", signature="(period, risk_free=0.0)",
           getters={"period": 20, "risk_free": 0.0}, accepted=[((2,), 2), ((MAX_PERIOD,), MAX_PERIOD)],
           errors=floor(2, "sharpe ratio needs period >= 2", "risk_free")),
    window(q.SharpeRatio, 2, (0.001,), repr="SharpeRatio(period=2, risk_free=0.001)"),
    window(q.SharpeRatio, 7, (math.nan,), repr="SharpeRatio(period=7, risk_free=NaN)"),
    window(q.M2Measure, 20, (0.001, 0.02), repr="M2Measure(period=20, risk_free=0.001, benchmark_stddev=0.02)",
           signature="(period, risk_free, benchmark_stddev)",
           getters={"period": 20, "risk_free": 0.001, "benchmark_stddev": 0.02},
           accepted=[((5, 0.0, -0.0), 5), ((2, 0.0, 0.0), 2), ((MAX_PERIOD, 0.0, 1.0), MAX_PERIOD)],
           errors=[((0, 0.0, 0.0), ValueError, "invalid period: m2 measure needs period >= 2"),
                   ((1, math.nan, -1.0), ValueError, "invalid period: m2 measure needs period >= 2"),
                   ((MAX_PERIOD + 1, math.nan, -1.0), ValueError, MAX),
                   ((5, 0.0, -1e-300), ValueError, M2_PARAM), ((5, 0.0, -5e-324), ValueError, M2_PARAM),
                   ((5, math.inf, 0.1), ValueError, M2_PARAM), ((5, math.nan, 0.1), ValueError, M2_PARAM),
                   ((5, 0.0, math.inf), ValueError, M2_PARAM), ((5, 0.0, math.nan), ValueError, M2_PARAM),
                   ({"period": -1, "risk_free": 0.0, "benchmark_stddev": 0.0}, OverflowError, None, "period"),
                   ((5, "x", 0.0), TypeError, None, "risk_free"), ((5, 0.0, "x"), TypeError, None, "benchmark_stddev")]),
    window(q.M2Measure, 3, (0.001, 0.5), repr="M2Measure(period=3, risk_free=0.001, benchmark_stddev=0.5)"),
    Row(q.InformationRatio, (20,), kind=RETURN_PAIR, length_message=EQUAL, repr="InformationRatio(period=20)",
        warmup=20, signature="(period)", getters={"period": 20}, accepted=[((2,), 2), ((MAX_PERIOD,), MAX_PERIOD)],
        errors=floor(2, "information ratio needs period >= 2")),
    Row(q.InformationRatio, (2,), kind=RETURN_PAIR, length_message=EQUAL, repr="InformationRatio(period=2)", warmup=2),
    Row(q.Alpha, (20,), kind=RETURN_PAIR, length_message=EQUAL, repr="Alpha(period=20, risk_free=0)", warmup=20,
        signature="(period, risk_free=0.0)", getters={"period": 20, "risk_free": 0.0},
        accepted=[((2,), 2), ((MAX_PERIOD,), MAX_PERIOD), ((5, math.nan), 5)],
        errors=floor(2, "alpha needs period >= 2", "risk_free") + [((1, math.nan), ValueError,
                                                                    "invalid period: alpha needs period >= 2")]),
    Row(q.Alpha, (3, 0.001), kind=RETURN_PAIR, length_message=EQUAL, repr="Alpha(period=3, risk_free=0.001)", warmup=3),
    Row(q.TreynorRatio, (20,), kind=RETURN_PAIR, length_message=EQUAL, repr="TreynorRatio(period=20, risk_free=0)",
        warmup=20, signature="(period, risk_free=0.0)", getters={"period": 20, "risk_free": 0.0},
        accepted=[((2,), 2), ((MAX_PERIOD,), MAX_PERIOD), ((5, math.inf), 5)],
        errors=floor(2, "treynor ratio needs period >= 2", "risk_free")),
    Row(q.TreynorRatio, (7, 0.001), kind=RETURN_PAIR, length_message=EQUAL,
        repr="TreynorRatio(period=7, risk_free=0.001)", warmup=7),
    window(q.SortinoRatio, 20, repr="SortinoRatio(period=20, mar=0)", signature="(period, mar=0.0)",
           getters={"period": 20, "mar": 0.0}, accepted=[((2,), 2), ((MAX_PERIOD,), MAX_PERIOD), ((5, math.nan), 5)],
           errors=floor(2, "sortino ratio needs period >= 2", "mar")),
    window(q.SortinoRatio, 2, (0.001,), repr="SortinoRatio(period=2, mar=0.001)"),
    window(q.SortinoRatio, 25, (0.001,), repr="SortinoRatio(period=25, mar=0.001)"),
    window(q.UpsidePotentialRatio, 20, repr="UpsidePotentialRatio(period=20, mar=0)", signature="(period, mar=0.0)",
           getters={"period": 20, "mar": 0.0}, accepted=[((2,), 2), ((MAX_PERIOD,), MAX_PERIOD)],
           errors=floor(2, "upside potential ratio needs period >= 2", "mar") + [
               ((5, math.nan), ValueError, MAR_FINITE), ((5, math.inf), ValueError, MAR_FINITE),
               ((5, -math.inf), ValueError, MAR_FINITE), ((1, math.nan), ValueError,
                                                          "invalid period: upside potential ratio needs period >= 2")]),
    window(q.UpsidePotentialRatio, 9, (0.001,), repr="UpsidePotentialRatio(period=9, mar=0.001)"),
    window(q.OmegaRatio, 20, repr="OmegaRatio(period=20, threshold=0)", signature="(period, threshold=0.0)",
           getters={"period": 20, "threshold": 0.0},
           accepted=[((1,), 1), ((MAX_PERIOD,), MAX_PERIOD), ((3, math.nan), 3)],
           errors=window_errors() + conversions("threshold")),
    window(q.OmegaRatio, 1, (0.001,), repr="OmegaRatio(period=1, threshold=0.001)"),
    window(q.OmegaRatio, 12, (0.001,), repr="OmegaRatio(period=12, threshold=0.001)"),
    window(q.KRatio, 30, repr="KRatio(period=30)", signature="(period=30)", getters={"period": 30},
           accepted=[((3,), 3), ((MAX_PERIOD,), MAX_PERIOD)], errors=floor(3, "k-ratio needs period >= 3")),
    window(q.KRatio, 3, repr="KRatio(period=3)"),
]

for cls, default in ((q.ProfitFactor, None), (q.GainLossRatio, None), (q.KellyCriterion, None),
                     (q.GainToPainRatio, 12), (q.Expectancy, 20), (q.WinRate, 20)):
    name = cls.__name__
    p = default or 14
    ROWS += [
        window(cls, p, repr=f"{name}(period={p})", signature="(period)" if default is None else f"(period={default})",
               getters={"period": p}, accepted=[((1,), 1), ((MAX_PERIOD,), MAX_PERIOD)],
               errors=window_errors() + conversions()),
        window(cls, 1, repr=f"{name}(period=1)"),
    ]

# The window rules (test_contract_windows.py) do not apply to these classes as they stand, for the reasons given.
ROWS = exempt(
    ROWS,
    flat_level={
        q.Alpha: "a threshold in the input's units: `risk_free`",
        q.SortinoRatio: "a threshold in the input's units: `mar`",
        q.OmegaRatio: "a threshold in the input's units: `threshold`",
        q.KRatio: "constant returns: a slope over its own standard error, both rounding, as the formula gives them (kept)",
    },
    one_value={
        q.SharpeRatio: {(7, math.nan): "a risk-free rate of NaN: no value"},
    },
)
