import quorix as q
from contract import MAX, MAX_PERIOD, ZERO, Row, window_errors
from contract import exempt, ADAPTIVE, FILTER, RECURSIVE

NAN, INF = float("nan"), float("inf")
LIMITS = "invalid period: fast_limit, slow_limit must satisfy 0 < slow_limit <= fast_limit <= 1"
KAMA_ORDER = "invalid period: KAMA fast period must be strictly less than slow"
FRAMA_EVEN = "invalid period: FRAMA period must be even"
FRAMA_TWO = "invalid period: FRAMA period must be at least 2"
ALMA_OFFSET = "invalid period: ALMA offset must be a finite value in [0, 1]"
ALMA_SIGMA = "invalid period: ALMA sigma must be a finite positive value"
JMA_PHASE = "invalid period: JMA phase must be a finite value"
JMA_POWER = "invalid period: JMA power must be in 1..=4"
T3_V = "invalid period: T3 volume factor must be a finite value in [0.0, 1.0]"
GD_V = "invalid period: GD volume factor must be a finite value in [0.0, 1.0]"
HW_ALPHA = "invalid period: HoltWinters alpha must be in (0.0, 1.0]"
HW_BETA = "invalid period: HoltWinters beta must be in (0.0, 1.0]"

ROWS = [
    Row(q.KAMA, (), repr="KAMA", warmup=11, fast="exact", signature="(er_period=10, fast=2, slow=30)",
        getters={}, accepted=[((MAX_PERIOD + 1,), MAX_PERIOD + 2)],  # er_period has no upper test
        errors=[((0,), ValueError, ZERO), ((10, 0, 30), ValueError, ZERO), ((10, 30, 0), ValueError, ZERO),
                ((10, 30, 30), ValueError, KAMA_ORDER), ((0, 30, 30), ValueError, ZERO),
                ((10, 30, 5), ValueError, KAMA_ORDER)]),
    Row(q.KAMA, (1, 2, 5), repr="KAMA", warmup=2, fast="exact"),
    Row(q.KAMA, (5, 3, 9), repr="KAMA", warmup=6, fast="exact"),
    Row(q.McGinleyDynamic, (), repr="McGinleyDynamic(period=10)", warmup=10, fast="exact",
        signature="(period=10)", getters={"period": 10}, accepted=[((MAX_PERIOD,), MAX_PERIOD)],
        errors=window_errors()),
    Row(q.EVWMA, (), kind="candle", columns=("close", "volume"), repr="EVWMA(period=20)", warmup=20,
        signature="(period=20)", getters={"period": 20}, accepted=[((MAX_PERIOD,), MAX_PERIOD)],
        errors=window_errors()),
    Row(q.VIDYA, (), repr="VIDYA(period=14, cmo_period=9)", warmup=10, fast="exact",
        signature="(period=14, cmo_period=9)", getters={},
        accepted=[((MAX_PERIOD + 1, 9), 10)],  # period only sets alpha
        errors=[((0,), ValueError, ZERO), ((14, 0), ValueError, ZERO), ((14, MAX_PERIOD + 1), ValueError, MAX),
                ((0, 0), ValueError, ZERO)]),
    Row(q.VIDYA, (20, 5), repr="VIDYA(period=20, cmo_period=5)", warmup=6, fast="exact"),
    Row(q.FRAMA, (), repr="FRAMA(period=16)", warmup=16, fast="exact", signature="(period=16)",
        getters={"period": 16}, accepted=[((2,), 2), ((MAX_PERIOD,), MAX_PERIOD)],
        errors=window_errors() + [((1,), ValueError, FRAMA_TWO), ((15,), ValueError, FRAMA_EVEN)]),
    Row(q.MAMA, (), outputs=2, repr="MAMA(fast_limit=0.5, slow_limit=0.05)", warmup=33,
        signature="(fast_limit=0.5, slow_limit=0.05)",
        docs={"update": "Returns `(mama, fama)` or `None` during warmup.",
              "batch": "Batch returns shape `(n, 2)` columns `[mama, fama]`. Warmup rows NaN."},
        getters={"limits": (0.5, 0.05)}, accepted=[((0.5, 0.5), 33), ((1.0, 1.0), 33)],
        errors=[((0.05, 0.5), ValueError, LIMITS), ((0.5, 0.0), ValueError, LIMITS), ((1.5, 0.05), ValueError, LIMITS),
                ((NAN, 0.05), ValueError, LIMITS), ((0.5, -0.1), ValueError, LIMITS)]),
    Row(q.MAMA, (1, 1), outputs=2, repr="MAMA(fast_limit=1, slow_limit=1)", warmup=33,
        getters={"limits": (1.0, 1.0)}),
    Row(q.FAMA, (0.6, 0.1), repr="FAMA(fast_limit=0.6, slow_limit=0.1)", warmup=33, fast="exact",
        signature="(fast_limit=0.5, slow_limit=0.05)", getters={"limits": (0.6, 0.1), "value": None},
        errors=[((0.05, 0.5), ValueError, LIMITS), ((0.5, INF), ValueError, LIMITS),
                ((1.0000001, 0.5), ValueError, LIMITS)]),
    Row(q.FAMA, (), repr="FAMA(fast_limit=0.5, slow_limit=0.05)", warmup=33, fast="exact"),
    Row(q.AdaptiveLaguerre, (), repr="AdaptiveLaguerre(period=13)", warmup=13,
        fast="exact", signature="(period=13)", getters={"period": 13}, accepted=[((1,), 1)], errors=window_errors()),
    Row(q.GMA, (), repr="GMA(period=14)", warmup=14, fast="exact", signature="(period=14)",
        getters={"period": 14}, accepted=[((MAX_PERIOD,), MAX_PERIOD)], errors=window_errors()),
    Row(q.SWMA, (), repr="SWMA(period=14)", warmup=14, fast="exact", signature="(period=14)",
        getters={"period": 14}, accepted=[((MAX_PERIOD,), MAX_PERIOD)],  # every weight is computed here
        errors=window_errors()),
    Row(q.ALMA, (), repr="ALMA(period=9, offset=0.85, sigma=6)", warmup=9, fast="exact",
        signature="(period=9, offset=0.85, sigma=6.0)", getters={"period": 9, "offset": 0.85, "sigma": 6.0},
        accepted=[((9, -0.0, 5e-324), 9), ((9, 1, 1), 9), ((MAX_PERIOD,), MAX_PERIOD)],
        errors=window_errors() + [
            ((9, 1.5), ValueError, ALMA_OFFSET), ((9, 0.5, 0.0), ValueError, ALMA_SIGMA),
            ((0, 2.0, -1.0), ValueError, ZERO), ((MAX_PERIOD + 1, 2.0, -1.0), ValueError, MAX),
            ((9, NAN, 0.0), ValueError, ALMA_OFFSET), ((9, -1e-300, 6.0), ValueError, ALMA_OFFSET),
            ((9, 1.0, INF), ValueError, ALMA_SIGMA), ((9, 1.0, -0.0), ValueError, ALMA_SIGMA),
            ((0, "x"), TypeError, None, "offset")]),  # offset is converted before period is checked
    Row(q.ALMA, (5, 0.1, 2), repr="ALMA(period=5, offset=0.1, sigma=2)", warmup=5, fast="exact",
        getters={"period": 5, "offset": 0.1, "sigma": 2.0}),
    Row(q.JMA, (), repr="JMA(period=14, phase=0, power=2)", warmup=1, fast="exact",
        signature="(period=14, phase=0.0, power=2)", getters={}, accepted=[((MAX_PERIOD, -0.0, 4), 1)],
        errors=window_errors() + [
            ((14, NAN), ValueError, JMA_PHASE), ((14, 0.0, 0), ValueError, JMA_POWER),
            ((0, NAN, 9), ValueError, ZERO), ((14, INF, 0), ValueError, JMA_PHASE),
            ((14, 0.0, 5), ValueError, JMA_POWER),
            ((0, 0.0, 4294967296), OverflowError, None, "power"),  # conversion precedes validation
            ((14, 0.0, 4294967296), OverflowError, None, "power")]),
    Row(q.JMA, (7, 50.0, 4), repr="JMA(period=7, phase=50, power=4)", warmup=1, fast="exact"),
    Row(q.JMA, (14, -12.5, 3), repr="JMA(period=14, phase=-12.5, power=3)", warmup=1, fast="exact"),
    Row(q.T3, (5,), repr="T3(period=5, v=0.7)", warmup=25, fast="exact", signature="(period, v=0.7)",
        getters={"period": 5, "volume_factor": 0.7, "value": None}, accepted=[((1, 0.0), 1), ((3, 1.0), 13)],
        errors=window_errors() + [((5, 1.0000001), ValueError, T3_V), ((0, 5.0), ValueError, ZERO),
                                  ((MAX_PERIOD + 1, NAN), ValueError, MAX), ((5, NAN), ValueError, T3_V)]),
    Row(q.T3, (5, 1e-7), repr="T3(period=5, v=0.0000001)", warmup=25, fast="exact"),
    Row(q.T3, (1, 0.25), repr="T3(period=1, v=0.25)", warmup=1, fast="exact",
        getters={"period": 1, "volume_factor": 0.25, "value": None}),
    Row(q.GD, (5,), repr="GD(period=5, v=0.7)", warmup=9, fast="exact", signature="(period, v=0.7)",
        getters={"period": 5, "volume_factor": 0.7}, accepted=[((3, -0.0), 5)],
        errors=window_errors() + [((5, -0.1), ValueError, GD_V), ((5, 1.0000001), ValueError, GD_V)]),
    Row(q.GD, (7,), repr="GD(period=7, v=0.7)", warmup=13, fast="exact"),
    Row(q.GD, (2, 0.5), repr="GD(period=2, v=0.5)", warmup=3, fast="exact",
        getters={"period": 2, "volume_factor": 0.5}),
    Row(q.HoltWinters, (), repr="HoltWinters(alpha=0.2, beta=0.1)", warmup=2, fast="exact",
        signature="(alpha=0.2, beta=0.1)",
        getters={"alpha": 0.2, "beta": 0.1, "level": None, "trend": None, "value": None},
        accepted=[((5e-324, 1.0), 2)],
        errors=[((0.0,), ValueError, HW_ALPHA), ((0.2, 1.5), ValueError, HW_BETA), ((NAN, 0.0), ValueError, HW_ALPHA),
                ((-0.0, 0.5), ValueError, HW_ALPHA), ((1.0, INF), ValueError, HW_BETA)]),
    Row(q.HoltWinters, (1, 0.5), repr="HoltWinters(alpha=1, beta=0.5)", warmup=2, fast="exact"),
    Row(q.MedianMA, (), repr="MedianMA(period=14)", warmup=14, fast="exact", signature="(period=14)",
        getters={"period": 14}, accepted=[((1,), 1), ((MAX_PERIOD,), MAX_PERIOD)], errors=window_errors()),
    Row(q.MedianMA, (4,), repr="MedianMA(period=4)", warmup=4, fast="exact"),
]

# The window rules (test_contract_windows.py) do not apply to these classes as they stand, for the reasons given.
ROWS = exempt(
    ROWS,
    memory={
        q.KAMA: ADAPTIVE,
        q.McGinleyDynamic: RECURSIVE,
        q.EVWMA: RECURSIVE,
        q.VIDYA: ADAPTIVE,
        q.FRAMA: ADAPTIVE,
        q.MAMA: ADAPTIVE,
        q.FAMA: ADAPTIVE,
        q.AdaptiveLaguerre: ADAPTIVE,
        q.JMA: FILTER,
        q.T3: RECURSIVE,
        q.GD: RECURSIVE,
        q.HoltWinters: RECURSIVE,
    },
)
