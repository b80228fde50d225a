import quorix as q
from contract import MAX, MAX_PERIOD, ZERO, Row
from contract import exempt, RECURSIVE

NAN, INF = float("nan"), float("inf")
MULT = "multiplier must be greater than zero"
DOUBLE = "invalid period: double bollinger requires k_outer > k_inner"
TTM = "invalid period: TTM squeeze needs period >= 2 for the momentum regression"


def band_errors():
    """BollingerBands, BollingerBandwidth and PercentB: period (0, then the
    maximum) before the multiplier, conversions first."""
    return [((0,), ValueError, ZERO), ((MAX_PERIOD + 1,), ValueError, MAX), ((0, -1.0), ValueError, ZERO),
            ((MAX_PERIOD + 1, NAN), ValueError, MAX), ((20, 0.0), ValueError, MULT), ((20, -0.0), ValueError, MULT),
            ((20, -1.0), ValueError, MULT), ((20, NAN), ValueError, MULT), ((20, INF), ValueError, MULT),
            ((20, -INF), ValueError, MULT), ({"period": -1}, OverflowError, None, "period"),
            ({"period": 2.5}, TypeError, None, "period"), ({"period": 0, "multiplier": "x"}, TypeError, None, "multiplier")]


ROWS = [
    Row(q.BollingerBands, (), outputs=4, repr="BollingerBands(period=20, multiplier=2)", warmup=20, fast="kernel",
        n=1500, signature="(period=20, multiplier=2.0)",
        docs={"update": "Returns `(upper, middle, lower, stddev)` or `None` during warmup.",
              "batch": "Batch returns shape `(n, 4)` columns `[upper, middle, lower, stddev]`."},
        getters={"period": 20, "multiplier": 2.0},
        accepted=[((MAX_PERIOD,), MAX_PERIOD), ((1, 5e-324), 1)], errors=band_errors()),
    Row(q.BollingerBands, (1, 0.5), outputs=4, repr="BollingerBands(period=1, multiplier=0.5)", warmup=1,
        fast="kernel", getters={"period": 1, "multiplier": 0.5}),
    Row(q.BollingerBands, (7, 1.5), outputs=4, repr="BollingerBands(period=7, multiplier=1.5)", warmup=7,
        fast="kernel", n=700),
    Row(q.BollingerBandwidth, (), repr="BollingerBandwidth(period=20, multiplier=2)", warmup=20, fast="exact",
        signature="(period=20, multiplier=2.0)", getters={"period": 20, "multiplier": 2.0, "value": None},
        accepted=[((MAX_PERIOD,), MAX_PERIOD)], errors=band_errors()),
    Row(q.BollingerBandwidth, (3, 1.0), repr="BollingerBandwidth(period=3, multiplier=1)", warmup=3, fast="exact",
        getters={"period": 3, "multiplier": 1.0, "value": None}),
    Row(q.PercentB, (), repr="PercentB(period=20, multiplier=2)", warmup=20, fast="exact",
        signature="(period=20, multiplier=2.0)", getters={"period": 20, "multiplier": 2.0, "value": None},
        accepted=[((2, 5e-324), 2)], errors=band_errors()),
    Row(q.PercentB, (5, 0.25), repr="PercentB(period=5, multiplier=0.25)", warmup=5, fast="exact",
        getters={"period": 5, "multiplier": 0.25, "value": None}),
    Row(q.DoubleBollinger, (), outputs=5, repr=None, warmup=20, signature="(period=20, k_inner=1.0, k_outer=2.0)",
        docs={"update": "Returns `(upper_outer, upper_inner, middle, lower_inner, lower_outer)`.",
              "batch": "Returns shape `(n, 5)` columns\n`[upper_outer, upper_inner, middle, lower_inner, lower_outer]`."},
        getters={}, accepted=[((MAX_PERIOD, 5e-324, 1e308), MAX_PERIOD)],
        errors=[((20, 0.0, 2.0), ValueError, MULT), ((20, 1.0, -0.0), ValueError, MULT),
                ((20, NAN, 2.0), ValueError, MULT), ((20, 1.0, INF), ValueError, MULT),
                ((20, 2.0, 2.0), ValueError, DOUBLE), ((20, 3.0, 2.0), ValueError, DOUBLE),
                ((0, 2.0, 1.0), ValueError, DOUBLE), ((0, -1.0, 2.0), ValueError, MULT),
                ((MAX_PERIOD + 1, 2.0, -1.0), ValueError, MULT), ((0, 1.0, 2.0), ValueError, ZERO),
                ((MAX_PERIOD + 1, 1.0, 2.0), ValueError, MAX), ({"k_outer": "x"}, TypeError, None, "k_outer")]),
    Row(q.DoubleBollinger, (4, 0.5, 3.0), outputs=5, repr=None, warmup=4),
    Row(q.TtmSqueeze, (), kind="candle", columns=("high", "low", "close"), outputs=2, repr=None, warmup=20,
        signature="(period=20, bb_mult=2.0, kc_mult=1.5)",
        docs={"update": "Returns `(squeeze, momentum)` or `None` during warmup. `squeeze` is\n"
                        "`1.0` while BB \u2282 KC, `0.0` otherwise.",
              "batch": "Returns shape `(n, 2)` columns `[squeeze, momentum]`."},
        getters={}, accepted=[((2, 5e-324, 5e-324), 2)],
        errors=[((1,), ValueError, TTM), ((0,), ValueError, TTM), ((0, 0.0), ValueError, TTM),
                ((MAX_PERIOD + 1,), ValueError, MAX), ((MAX_PERIOD + 1, 0.0), ValueError, MAX),
                ((20, 0.0), ValueError, MULT), ((20, 2.0, -1.5), ValueError, MULT), ((20, 2.0, NAN), ValueError, MULT),
                ((20, INF, 1.5), ValueError, MULT), ({"kc_mult": None}, TypeError, None, "kc_mult")]),
    Row(q.TtmSqueeze, (3, 1.0, 2.0), kind="candle", columns=("high", "low", "close"), outputs=2, repr=None,
        warmup=3),
]

# The window rules (test_contract_windows.py) do not apply to these classes as they stand, for the reasons given.
ROWS = exempt(
    ROWS,
    memory={q.TtmSqueeze: RECURSIVE},
)
