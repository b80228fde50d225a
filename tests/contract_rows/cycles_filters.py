import quorix as q
from contract import MAX, MAX_PERIOD, ZERO, Row, window_errors
from contract import exempt, FILTER
from contract import WINDOW_OF_ONE

NAN, INF = float("nan"), float("inf")
LP_HP = "invalid period: lp_period must be strictly less than hp_period"
FAST_SLOW = "invalid period: fast period must be strictly less than slow period"
BANDWIDTH = "invalid parameter: bandpass bandwidth must be in (0, 1)"
DIVERGES = "invalid parameter: bandpass needs cos(4 * pi * bandwidth / period) > 0"
FRACTION = "invalid period: fraction must be in (0, 1]"
SCALE = "invalid period: scale must be a positive finite number"

ROWS = [
    Row(q.SuperSmoother, (10,), repr="SuperSmoother(period=10)", warmup=1, fast="exact", signature="(period)",
        getters={"period": 10, "value": None}, accepted=[((MAX_PERIOD,), 1), ((1,), 1)],
        errors=window_errors() + [((-1,), OverflowError, None, "period")]),
    Row(q.SuperSmoother, (3,), repr="SuperSmoother(period=3)", warmup=1, fast="exact"),
    Row(q.HIGHPASS, (), repr="HIGHPASS(period=48)", name="HighpassFilter", warmup=1, fast="exact",
        signature="(period=48)", getters={"period": 48}, accepted=[((MAX_PERIOD,), 1), ((1,), 1)],
        errors=window_errors()),
    Row(q.HIGHPASS, (10,), repr="HIGHPASS(period=10)", name="HighpassFilter", warmup=1, fast="exact"),
    Row(q.RoofingFilter, (), repr="RoofingFilter(lp_period=10, hp_period=48)", warmup=1, fast="exact",
        signature="(lp_period=10, hp_period=48)", getters={"periods": (10, 48)},
        accepted=[((10, 2**40), 1), ((MAX_PERIOD, MAX_PERIOD + 1), 1)],  # hp_period only sets alpha
        errors=[((0, 48), ValueError, ZERO), ((10, 0), ValueError, ZERO), ((0, 0), ValueError, ZERO),
                ((48, 48), ValueError, LP_HP), ((50, 48), ValueError, LP_HP), ((MAX_PERIOD + 1, 48), ValueError, LP_HP),
                ((MAX_PERIOD + 1, MAX_PERIOD + 2), ValueError, MAX),
                ((0, -1), OverflowError, None, "hp_period")]),  # both convert before any check
    Row(q.RoofingFilter, (4, 20), repr="RoofingFilter(lp_period=4, hp_period=20)", warmup=1, fast="exact"),
    Row(q.Decycler, (48,), repr="Decycler(period=48)", warmup=1, fast="exact", signature="(period)",
        getters={"period": 48, "value": None}, accepted=[((MAX_PERIOD,), 1)], errors=window_errors()),
    Row(q.Decycler, (10,), repr="Decycler(period=10)", warmup=1, fast="exact"),
    Row(q.DecyclerOscillator, (10, 48), repr="DecyclerOscillator(fast=10, slow=48)", warmup=1, fast="exact",
        signature="(fast, slow)", getters={"periods": (10, 48)},
        accepted=[((MAX_PERIOD - 1, MAX_PERIOD), 1)],
        errors=[((0, 48), ValueError, ZERO), ((10, 0), ValueError, ZERO), ((48, 48), ValueError, FAST_SLOW),
                ((50, 48), ValueError, FAST_SLOW), ((10, MAX_PERIOD + 1), ValueError, MAX),
                ((MAX_PERIOD + 2, MAX_PERIOD + 1), ValueError, FAST_SLOW)]),
    Row(q.EVENBETTERSINE, (), repr="EVENBETTERSINE(hp_period=40, ssf_length=10)", name="EvenBetterSinewave",
        warmup=3, fast="exact", signature="(hp_period=40, ssf_length=10)",
        getters={"params": (40, 10), "value": None},
        accepted=[((2**40,), 3), ((1, MAX_PERIOD), 3)],  # hp_period only sets alpha
        errors=[((0,), ValueError, ZERO), ((40, 0), ValueError, ZERO), ((0, 0), ValueError, ZERO),
                ((40, MAX_PERIOD + 1), ValueError, MAX), ((0, MAX_PERIOD + 1), ValueError, ZERO)]),
    Row(q.EVENBETTERSINE, (20, 5), repr="EVENBETTERSINE(hp_period=20, ssf_length=5)", name="EvenBetterSinewave",
        warmup=3, fast="exact"),
    Row(q.BANDPASS, (), repr="BANDPASS(period=20, bandwidth=0.3)", name="BandpassFilter", warmup=1, fast="exact",
        signature="(period=20, bandwidth=0.3)", getters={"params": (20, 0.3), "value": None},
        accepted=[((20, 0.999), 1), ((8, 0.9), 1), ((MAX_PERIOD, 5e-324), 1)],
        errors=window_errors() + [
            ((20, 1.0), ValueError, BANDWIDTH), ((20, 0.0), ValueError, BANDWIDTH), ((20, -0.1), ValueError, BANDWIDTH),
            ((20, NAN), ValueError, BANDWIDTH), ((20, INF), ValueError, BANDWIDTH), ((0, 1.0), ValueError, ZERO),
            ((MAX_PERIOD + 1, 1.0), ValueError, MAX), ((0, "x"), TypeError, None, "bandwidth"),
            ((2, 0.3), ValueError, DIVERGES), ((7, 0.9), ValueError, DIVERGES), ((0, 0.3), ValueError, ZERO),
            ((2, 1.0), ValueError, BANDWIDTH)]),
    Row(q.BANDPASS, (10, 0.1), repr="BANDPASS(period=10, bandwidth=0.1)", name="BandpassFilter", warmup=1,
        fast="exact"),
    Row(q.EmpiricalModeDecomposition, (), repr="EmpiricalModeDecomposition(period=20, fraction=0.1)", warmup=50,
        fast="exact", signature="(period=20, fraction=0.1)",
        getters={"period": 20, "fraction": 0.1, "upper": 0.0, "lower": 0.0},
        accepted=[((25,), 50), ((26,), 52), ((1,), 50), ((20, 1.0), 50), ((MAX_PERIOD,), 2 * MAX_PERIOD)],
        errors=window_errors() + [
            ((20, 0.0), ValueError, FRACTION), ((20, -0.5), ValueError, FRACTION), ((20, NAN), ValueError, FRACTION),
            ((20, 1.5), ValueError, FRACTION), ((20, INF), ValueError, FRACTION), ((0, 1.5), ValueError, ZERO)]),
    Row(q.EmpiricalModeDecomposition, (30, 1.0), repr="EmpiricalModeDecomposition(period=30, fraction=1)",
        warmup=60, fast="exact"),
    Row(q.EmpiricalModeDecomposition, (3, 0.5), repr="EmpiricalModeDecomposition(period=3, fraction=0.5)",
        warmup=50, fast="exact"),
    Row(q.REFLEX, (), repr="REFLEX(period=20)", name="Reflex", warmup=21, fast="exact", signature="(period=20)",
        getters={"period": 20}, accepted=[((1,), 2), ((MAX_PERIOD,), MAX_PERIOD + 1)], errors=window_errors()),
    Row(q.REFLEX, (1,), repr="REFLEX(period=1)", name="Reflex", warmup=2, fast="exact"),
    Row(q.REFLEX, (7,), repr="REFLEX(period=7)", name="Reflex", warmup=8, fast="exact"),
    Row(q.TRENDFLEX, (), repr="TRENDFLEX(period=20)", name="Trendflex", warmup=21, fast="exact",
        signature="(period=20)", getters={"period": 20}, accepted=[((1,), 2), ((MAX_PERIOD,), MAX_PERIOD + 1)],
        errors=window_errors()),
    Row(q.TRENDFLEX, (1,), repr="TRENDFLEX(period=1)", name="Trendflex", warmup=2, fast="exact"),
    Row(q.UNIVERSALOSC, (), repr="UNIVERSALOSC(period=20)", name="UniversalOscillator", warmup=3, fast="exact",
        signature="(period=20)", getters={"period": 20}, accepted=[((MAX_PERIOD,), 3)], errors=window_errors()),
    Row(q.UNIVERSALOSC, (5,), repr="UNIVERSALOSC(period=5)", name="UniversalOscillator", warmup=3, fast="exact"),
    Row(q.FisherTransform, (10,), repr="FisherTransform(period=10)", warmup=10, fast="exact", signature="(period)",
        getters={"period": 10, "value": None}, accepted=[((MAX_PERIOD,), MAX_PERIOD), ((1,), 1)],
        errors=window_errors() + [((1.5,), TypeError, None, "period")]),
    Row(q.FisherTransform, (3,), repr="FisherTransform(period=3)", warmup=3, fast="exact"),
    Row(q.InverseFisherTransform, (), repr="InverseFisherTransform(scale=1)", warmup=1, fast="exact",
        signature="(scale=1.0)", getters={"scale": 1.0, "value": None},
        accepted=[((5e-324,), 1), ((1e308,), 1)],
        errors=[((0.0,), ValueError, SCALE), ((-0.0,), ValueError, SCALE), ((-1.0,), ValueError, SCALE),
                ((INF,), ValueError, SCALE), ((NAN,), ValueError, SCALE), (("x",), TypeError, None, "scale")]),
    Row(q.InverseFisherTransform, (0.01,), repr="InverseFisherTransform(scale=0.01)", warmup=1, fast="exact"),
    Row(q.EhlersStochastic, (20,), repr="EhlersStochastic(period=20)", warmup=20, fast="exact", signature="(period)",
        getters={"period": 20, "value": None}, accepted=[((MAX_PERIOD,), MAX_PERIOD), ((1,), 1)],
        errors=window_errors()),
    Row(q.EhlersStochastic, (3,), repr="EhlersStochastic(period=3)", warmup=3, fast="exact"),
    Row(q.CyberneticCycle, (10,), repr="CyberneticCycle(period=10)", warmup=1, fast="exact", signature="(period)",
        getters={"period": 10, "value": None}, accepted=[((MAX_PERIOD,), 1)], errors=window_errors()),
    Row(q.CyberneticCycle, (1,), repr="CyberneticCycle(period=1)", warmup=1, fast="exact"),
    Row(q.InstantaneousTrendline, (10,), repr="InstantaneousTrendline(period=10)", warmup=1, fast="exact",
        signature="(period)", getters={"period": 10, "value": None}, accepted=[((MAX_PERIOD,), 1)],
        errors=window_errors()),
    Row(q.InstantaneousTrendline, (2,), repr="InstantaneousTrendline(period=2)", warmup=1, fast="exact"),
    Row(q.CenterOfGravity, (10,), repr="CenterOfGravity(period=10)", warmup=10, fast="exact", signature="(period)",
        getters={"period": 10, "value": None}, accepted=[((MAX_PERIOD,), MAX_PERIOD)], errors=window_errors()),
    Row(q.CenterOfGravity, (1,), repr="CenterOfGravity(period=1)", warmup=1, fast="exact"),
]

# The window rules (test_contract_windows.py) do not apply to these classes as they stand, for the reasons given.
ROWS = exempt(
    ROWS,
    memory={
        q.SuperSmoother: FILTER,
        q.HIGHPASS: FILTER,
        q.RoofingFilter: FILTER,
        q.Decycler: FILTER,
        q.DecyclerOscillator: FILTER,
        q.EVENBETTERSINE: FILTER,
        q.BANDPASS: FILTER,
        q.EmpiricalModeDecomposition: FILTER,
        q.REFLEX: FILTER,
        q.TRENDFLEX: FILTER,
        q.UNIVERSALOSC: FILTER,
        q.FisherTransform: FILTER,
        q.EhlersStochastic: FILTER,
        q.CyberneticCycle: FILTER,
        q.InstantaneousTrendline: FILTER,
    },
    flat_level={q.InverseFisherTransform: "a transform of the value itself: tanh of the scaled input"},
    one_value={
        q.CenterOfGravity: {(1,): WINDOW_OF_ONE},
        q.InverseFisherTransform: {(): "tanh of a price near 100 at scale 1 is 1.0 to the last bit; it keeps no sum"},
    },
)
