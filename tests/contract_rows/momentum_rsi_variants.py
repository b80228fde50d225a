import quorix as q
from contract import MAX, MAX_PERIOD, ZERO, Row, window_errors
from contract import exempt, ADAPTIVE, FILTER, RECURSIVE
from contract import WINDOW_OF_ONE

NAN, INF = float("nan"), float("inf")
GAMMA = "invalid period: LaguerreRSI gamma must be a finite value in [0, 1]"
OHLC = ("open", "high", "low", "close")

ROWS = [
    # RMI and TII's deviation window have no upper bound: a length the
    # reservation cannot hold is a MemoryError, tested after the zero checks.
    Row(q.RMI, (14, 5), repr="RMI(period=14, momentum=5)", warmup=19, fast="exact", n=600,
        signature="(period, momentum)", getters={"period": 14, "momentum": 5},
        accepted=[((MAX_PERIOD + 1, 1), MAX_PERIOD + 2), ((1, MAX_PERIOD + 1), MAX_PERIOD + 2)],
        errors=[((0, 5), ValueError, ZERO), ((5, 0), ValueError, ZERO), ((0, 0), ValueError, ZERO),
                ((2**64 - 1, 0), ValueError, ZERO), ((0, 2**64 - 1), ValueError, ZERO),
                ((2**62, 1), MemoryError, None), ((1, 2**62), MemoryError, None),
                ((2**64 - 1, 2**64 - 1), MemoryError, None),
                ({"period": -1, "momentum": 0}, OverflowError, None, "period"),
                ({"period": 3, "momentum": 2.5}, TypeError, None, "momentum")]),
    Row(q.RMI, (1, 1), repr="RMI(period=1, momentum=1)", warmup=2, fast="exact", getters={"period": 1, "momentum": 1}),
    Row(q.RMI, (3, 12), repr="RMI(period=3, momentum=12)", warmup=15, fast="exact"),
    Row(q.IMI, (14,), kind="candle", columns=OHLC, repr=None, warmup=14, signature="(period)",
        docs={"batch": "Batch over open/high/low/close input columns (the IMI needs the open)."},
        getters={"period": 14}, accepted=[((MAX_PERIOD,), MAX_PERIOD)], errors=window_errors()),
    Row(q.IMI, (1,), kind="candle", columns=OHLC, repr=None, warmup=1, getters={"period": 1}),
    Row(q.TII, (), repr="TII(sma_period=60, dev_period=30)", warmup=89, fast="exact", n=600,
        signature="(sma_period=60, dev_period=30)", getters={"periods": (60, 30), "value": None},
        accepted=[((60, MAX_PERIOD + 1), MAX_PERIOD + 60), ((MAX_PERIOD, 1), MAX_PERIOD)],
        errors=[((0, 30), ValueError, ZERO), ((60, 0), ValueError, ZERO), ((0, 0), ValueError, ZERO),
                ((MAX_PERIOD + 1, 0), ValueError, ZERO), ((MAX_PERIOD + 1, 30), ValueError, MAX),
                ((MAX_PERIOD + 1, 2**62), ValueError, MAX), ((60, 2**62), MemoryError, None),
                ({"dev_period": 2**64 - 1}, MemoryError, None),
                ({"sma_period": -1}, OverflowError, None, "sma_period"),
                ({"dev_period": "x"}, TypeError, None, "dev_period")]),
    Row(q.TII, (5, 3), repr="TII(sma_period=5, dev_period=3)", warmup=7, fast="exact",
        getters={"periods": (5, 3), "value": None}),
    Row(q.TII, (1, 1), repr="TII(sma_period=1, dev_period=1)", warmup=1, fast="exact"),
    Row(q.DynamicMomentumIndex, (), repr="DynamicMomentumIndex(period=14)", warmup=31, fast="exact", n=1500,
        signature="(period=14)", getters={"period": 14}, accepted=[((MAX_PERIOD,), 31), ((1,), 31)],
        errors=window_errors() + [((-1,), OverflowError, None, "period")]),
    Row(q.DynamicMomentumIndex, (1,), repr="DynamicMomentumIndex(period=1)", warmup=31, fast="exact", n=700),
    Row(q.DynamicMomentumIndex, (100,), repr="DynamicMomentumIndex(period=100)", warmup=31, fast="exact", n=700),
    Row(q.RSX, (), repr="RSX(length=14)", warmup=15, fast="exact", signature="(period=14)", getters={"length": 14},
        accepted=[((MAX_PERIOD,), MAX_PERIOD + 1)], errors=window_errors()),
    Row(q.RSX, (1,), repr="RSX(length=1)", warmup=2, fast="exact", getters={"length": 1}),
    Row(q.LaguerreRSI, (), repr="LaguerreRSI(gamma=0.5)", warmup=1, fast="exact", signature="(gamma=0.5)",
        getters={"gamma": 0.5},
        accepted=[((0.0,), 1), ((1.0,), 1), ((-0.0,), 1), ((5e-324,), 1), ((True,), 1)],
        errors=[((1.5,), ValueError, GAMMA), ((-0.1,), ValueError, GAMMA), ((NAN,), ValueError, GAMMA),
                ((INF,), ValueError, GAMMA), ((-INF,), ValueError, GAMMA),
                ((1.0000000000000002,), ValueError, GAMMA), ((-5e-324,), ValueError, GAMMA),
                ({"gamma": "x"}, TypeError, None, "gamma")]),
    Row(q.LaguerreRSI, (0.0,), repr="LaguerreRSI(gamma=0)", warmup=1, fast="exact", getters={"gamma": 0.0}),
    Row(q.LaguerreRSI, (1,), repr="LaguerreRSI(gamma=1)", warmup=1, fast="exact", getters={"gamma": 1.0}),
    Row(q.LaguerreRSI, (0.8,), repr="LaguerreRSI(gamma=0.8)", warmup=1, fast="exact"),
    Row(q.ADAPTIVERSI, (), repr="ADAPTIVERSI(period=14)", name="AdaptiveRsi", warmup=15, fast="exact", n=600,
        signature="(period=14)", getters={"period": 14}, accepted=[((MAX_PERIOD,), MAX_PERIOD + 1)],
        errors=window_errors()),
    Row(q.ADAPTIVERSI, (1,), repr="ADAPTIVERSI(period=1)", name="AdaptiveRsi", warmup=2, fast="exact"),
    Row(q.ADAPTIVERSI, (3,), repr="ADAPTIVERSI(period=3)", name="AdaptiveRsi", warmup=4, fast="exact"),
]

# The window rules (test_contract_windows.py) do not apply to these classes as they stand, for the reasons given.
ROWS = exempt(
    ROWS,
    memory={q.RMI: RECURSIVE, q.RSX: FILTER, q.LaguerreRSI: FILTER, q.ADAPTIVERSI: ADAPTIVE},
    one_value={
        q.TII: {(1, 1): WINDOW_OF_ONE},
    },
)
