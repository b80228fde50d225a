import quorix as q
from contract import MAX, MAX_PERIOD, ZERO, Row, window_errors
from contract import exempt, CUMULATIVE, STATE

HL = ("high", "low")
HLC = ("high", "low", "close")
HLCV = ("high", "low", "close", "volume")
MULT = "multiplier must be greater than zero"
NAN, INF = float("nan"), float("inf")
LINREG = "invalid period: linear regression channel needs period >= 2"
SEB = "invalid period: standard error bands need period >= 3"
PROJECTION = "invalid period: projection bands need period >= 2"
COVERAGE = "invalid parameter: bomar bands coverage must be a finite value in (0.0, 1.0]"


def multiplier_errors(lead, name="multiplier"):
    """A float scale that fails, tested before the period when `lead` holds a bad one."""
    return [(lead + (m,), ValueError, MULT) for m in (0.0, -0.0, -1.0, NAN, INF, -INF)] + [
        ({name: "x"}, TypeError, "must be real number, not str", name)]


ROWS = [
    Row(q.Donchian, (), kind="candle", columns=HL, outputs=3, name="DonchianChannels", warmup=20,
        signature="(period=20)", getters={}, accepted=[((MAX_PERIOD,), MAX_PERIOD), ((1,), 1)],
        errors=window_errors() + [({"period": -1}, OverflowError, None, "period"),
                                  ({"period": 2.5}, TypeError, None, "period")]),
    Row(q.Donchian, (1,), kind="candle", columns=HL, outputs=3, name="DonchianChannels", warmup=1),
    Row(q.Donchian, (7,), kind="candle", columns=HL, outputs=3, name="DonchianChannels", warmup=7),
    Row(q.FractalChaosBands, (), kind="candle", columns=HL, outputs=2, warmup=5, ready_after=10,
        first_value=False, signature="(k=2)",
        docs={"update": "Returns `(upper, lower)` or `None` until both fractals have confirmed.",
              "batch": "Returns shape `(n, 2)` columns `[upper, lower]`."},
        getters={}, accepted=[((MAX_PERIOD,), 2 * MAX_PERIOD + 1), ((1,), 3)],
        errors=window_errors() + [({"k": None}, TypeError, None, "k")]),
    Row(q.FractalChaosBands, (1,), kind="candle", columns=HL, outputs=2, warmup=3, ready_after=9, first_value=False),
    Row(q.HurstChannel, (), kind="candle", columns=HLC, outputs=3, warmup=10,
        signature="(period=10, multiplier=0.5)", getters={},
        accepted=[((MAX_PERIOD, 5e-324), MAX_PERIOD), ((1, 1e308), 1)],
        errors=multiplier_errors((10,)) + [((0, -1.0), ValueError, MULT), ((MAX_PERIOD + 1, NAN), ValueError, MULT)]
        + window_errors() + [({"period": 0, "multiplier": "x"}, TypeError, None, "multiplier")]),
    Row(q.HurstChannel, (1, 2.0), kind="candle", columns=HLC, outputs=3, warmup=1),
    Row(q.HurstChannel, (5, 1.5), kind="candle", columns=HLC, outputs=3, warmup=5),
    Row(q.MedianChannel, (), outputs=3, warmup=20, signature="(period=20, multiplier=2.0)", getters={},
        accepted=[((MAX_PERIOD, 5e-324), MAX_PERIOD), ((1, 1e308), 1)],
        errors=window_errors() + [((0, -1.0), ValueError, ZERO), ((MAX_PERIOD + 1, NAN), ValueError, MAX)]
        + multiplier_errors((20,)) + [({"period": "x", "multiplier": 0.0}, TypeError, None, "period")]),
    Row(q.MedianChannel, (1, 1.0), outputs=3, warmup=1),
    Row(q.MedianChannel, (6, 0.5), outputs=3, warmup=6),
    Row(q.MedianChannel, (33, 3.0), outputs=3, warmup=33),
    Row(q.QuartileBands, (), outputs=3, warmup=20, signature="(period=20)", getters={},
        accepted=[((MAX_PERIOD,), MAX_PERIOD), ((1,), 1)], errors=window_errors()),
    Row(q.QuartileBands, (1,), outputs=3, warmup=1),
    Row(q.QuartileBands, (5,), outputs=3, warmup=5),
    Row(q.QuartileBands, (40,), outputs=3, warmup=40),
    Row(q.BomarBands, (), outputs=3, warmup=20, signature="(period=20, coverage=0.85)", getters={},
        accepted=[((MAX_PERIOD, 1.0), MAX_PERIOD), ((1, 5e-324), 1)],
        errors=window_errors() + [((0, 2.0), ValueError, ZERO), ((MAX_PERIOD + 1, NAN), ValueError, MAX)]
        + [((20, c), ValueError, COVERAGE) for c in (0.0, -0.0, -0.5, 1.0000001, NAN, INF, -INF)]
        + [({"coverage": "x"}, TypeError, "must be real number, not str", "coverage")]),
    Row(q.BomarBands, (1, 0.5), outputs=3, warmup=1),
    Row(q.BomarBands, (21, 0.5), outputs=3, warmup=21),
    Row(q.BomarBands, (31, 0.85), outputs=3, warmup=31),
    Row(q.BomarBands, (32, 0.85), outputs=3, warmup=32),
    Row(q.BomarBands, (50, 1.0), outputs=3, warmup=50),
    Row(q.MaEnvelope, (), outputs=3, warmup=20, signature="(period=20, percent=0.025)",
        docs={"update": "Returns `(upper, middle, lower)` or `None` during warmup.",
              "batch": "Batch returns shape `(n, 3)` columns `[upper, middle, lower]`."},
        getters={}, accepted=[((MAX_PERIOD, 5e-324), MAX_PERIOD), ((1, 1e300), 1)],
        errors=multiplier_errors((20,), "percent") + [((0, 0.0), ValueError, MULT),
                                                      ((MAX_PERIOD + 1, NAN), ValueError, MULT)] + window_errors()),
    Row(q.MaEnvelope, (1, 0.5), outputs=3, warmup=1),
    Row(q.MaEnvelope, (5, 0.1), outputs=3, warmup=5, n=1500),
    Row(q.AccelerationBands, (), kind="candle", columns=HLC, outputs=3, warmup=20,
        signature="(period=20, factor=4.0)", getters={}, accepted=[((MAX_PERIOD, 5e-324), MAX_PERIOD), ((1,), 1)],
        errors=multiplier_errors((20,), "factor") + [((0, -1.0), ValueError, MULT)] + window_errors()),
    Row(q.AccelerationBands, (1, 0.5), kind="candle", columns=HLC, outputs=3, warmup=1),
    Row(q.AccelerationBands, (4, 4.0), kind="candle", columns=HLC, outputs=3, warmup=4),
    Row(q.VwapStdDevBands, (), kind="candle", columns=HLCV, outputs=4, warmup=1, signature="(multiplier=2.0)",
        docs={"update": "Returns `(upper, middle, lower, stddev)` or `None` until volume is non-zero.",
              "batch": "Returns shape `(n, 4)` columns `[upper, middle, lower, stddev]`."},
        getters={}, accepted=[((5e-324,), 1), ((1e308,), 1)], errors=multiplier_errors(())),
    Row(q.VwapStdDevBands, (0.5,), kind="candle", columns=HLCV, outputs=4, warmup=1),
    Row(q.LinRegChannel, (), outputs=3, warmup=20, signature="(period=20, multiplier=2.0)", getters={},
        accepted=[((MAX_PERIOD, 5e-324), MAX_PERIOD), ((2, 1e300), 2)],
        errors=[((1,), ValueError, LINREG), ((0,), ValueError, LINREG), ((0, -1.0), ValueError, LINREG),
                ((MAX_PERIOD + 1,), ValueError, MAX), ((MAX_PERIOD + 1, NAN), ValueError, MAX)]
        + multiplier_errors((20,)) + [({"period": None, "multiplier": 0.0}, TypeError, None, "period")]),
    Row(q.LinRegChannel, (2, 1.0), outputs=3, warmup=2),
    Row(q.LinRegChannel, (9, 0.5), outputs=3, warmup=9),
    Row(q.StandardErrorBands, (), outputs=3, warmup=21, signature="(period=21, multiplier=2.0)", getters={},
        accepted=[((MAX_PERIOD, 5e-324), MAX_PERIOD), ((3,), 3)],
        errors=[((2,), ValueError, SEB), ((0,), ValueError, SEB), ((1, NAN), ValueError, SEB),
                ((MAX_PERIOD + 1,), ValueError, MAX), ((MAX_PERIOD + 1, 0.0), ValueError, MAX)]
        + multiplier_errors((21,))),
    Row(q.StandardErrorBands, (3, 1.0), outputs=3, warmup=3),
    Row(q.StandardErrorBands, (10, 2.5), outputs=3, warmup=10),
    Row(q.ProjectionBands, (), kind="candle", columns=HL, outputs=3, warmup=14, signature="(period=14)",
        getters={}, accepted=[((MAX_PERIOD,), MAX_PERIOD), ((2,), 2)],
        errors=[((1,), ValueError, PROJECTION), ((0,), ValueError, PROJECTION), ((MAX_PERIOD + 1,), ValueError, MAX),
                ({"period": 1.5}, TypeError, None, "period")]),
    Row(q.ProjectionBands, (2,), kind="candle", columns=HL, outputs=3, warmup=2),
    Row(q.ProjectionBands, (6,), kind="candle", columns=HL, outputs=3, warmup=6),
]

# The window rules (test_contract_windows.py) do not apply to these classes as they stand, for the reasons given.
ROWS = exempt(
    ROWS,
    memory={q.FractalChaosBands: STATE, q.VwapStdDevBands: CUMULATIVE},
)
