import quorix as q
from contract import MAX, MAX_PERIOD, ZERO, Row, window_errors
from contract import exempt, STATE

HL = ("high", "low")
HLC = ("high", "low", "close")
OHLCV = ("open", "high", "low", "close", "volume")
U64 = 2**64 - 1  # the warm-up count lookback + 1 cannot be represented
HUGE = 2**62  # a window no buffer can hold: refused before any allocation
REI_LENGTH = "high, low and close must be equal length"
ST_ORDER = "invalid period: TD moving average ST1 period must be strictly less than ST2"


def candle_row(cls, args=(), columns=HLC, **kw):
    return Row(cls, args, kind="candle", columns=columns, **kw)


def zero_only_errors(names):
    """Counts tested only for 0, in parameter order; conversions all come first;
    lengths no window can take raise MemoryError."""
    k = len(names)
    out = []
    for i in range(k):
        args = [1] * k
        args[i] = 0
        out.append((tuple(args), ValueError, ZERO))
    out += [((0,) * (k - 1) + (-1,), OverflowError, None, names[-1]),
            ({names[0]: 1.5}, TypeError, None, names[0]),
            ((U64,), MemoryError, None), ((HUGE,), MemoryError, None)]
    if k > 2:  # the window spans the longer of the two lookbacks
        out += [((1, 1, U64), MemoryError, None), ((1, 1, HUGE), MemoryError, None)]
    return out


COUNT4 = ("setup_lookback", "setup_target", "countdown_lookback", "countdown_target")
SIG4 = "(setup_lookback=4, setup_target=9, countdown_lookback=2, countdown_target=13)"

ROWS = [
    # TD setup.
    candle_row(q.TDSetup, repr="TDSetup(lookback=4, target=9)", warmup=5, signature="(lookback=4, target=9)",
               getters={"value": None}, accepted=[((1, 1), 2)],
               errors=zero_only_errors(("lookback", "target"))),
    candle_row(q.TDSetup, (1, 2), repr="TDSetup(lookback=1, target=2)", warmup=2),
    candle_row(q.TDSetup, (7, 30), repr="TDSetup(lookback=7, target=30)", warmup=8),
    # TD sequential and countdown.
    candle_row(q.TDSequential, outputs=3, warmup=5, signature=SIG4,
               docs={"update": "Returns `(setup, countdown, direction)` or `None` during warmup.",
                     "batch": "Batch returns shape `(n, 3)`: `[setup, countdown, direction]`."},
               getters={}, accepted=[((2, 1, 6, 1), 7)], errors=zero_only_errors(COUNT4)),
    candle_row(q.TDSequential, (1, 2, 1, 3), outputs=3, warmup=2),
    candle_row(q.TDSequential, (2, 3, 6, 8), outputs=3, warmup=7),
    candle_row(q.TDCountdown, warmup=5, signature=SIG4, getters={}, accepted=[((6, 1, 2, 1), 7)],
               errors=zero_only_errors(COUNT4)),
    candle_row(q.TDCountdown, (1, 2, 1, 3), warmup=2),
    # TD combo.
    candle_row(q.TDCombo, warmup=5, signature=SIG4, getters={}, accepted=[((2, 1, 6, 1), 7)],
               errors=zero_only_errors(COUNT4)),
    candle_row(q.TDCombo, (2, 3, 1, 4), warmup=3),
    # TD lines and risk level: the first pair comes with the first completed setup.
    candle_row(q.TDLines, outputs=2, warmup=5, ready_after=20, first_value=False, signature="(lookback=4, target=9)",
               docs={"update": "Returns `(resistance, support)` (with `NaN` for unset levels) or\n`None` during warmup.",
                     "batch": "Batch returns shape `(n, 2)`: `[resistance, support]`."},
               getters={}, accepted=[((1, 1), 2)], errors=zero_only_errors(("lookback", "target"))),
    candle_row(q.TDLines, (2, 3), outputs=2, warmup=3, ready_after=6, first_value=False),
    candle_row(q.TDRiskLevel, outputs=2, warmup=5, ready_after=20, first_value=False,
               signature="(lookback=4, target=9)",
               docs={"update": "Returns `(buy_risk, sell_risk)` (with `NaN` for unset levels) or\n`None` during warmup.",
                     "batch": "Batch returns shape `(n, 2)`: `[buy_risk, sell_risk]`."},
               getters={}, accepted=[((1, 1), 2)], errors=zero_only_errors(("lookback", "target"))),
    candle_row(q.TDRiskLevel, (1, 2), outputs=2, warmup=2, ready_after=3, first_value=False),
    # TD moving average: zero, then the order of the two periods, then MAX_PERIOD.
    candle_row(q.TDMovingAverage, columns=HL, outputs=2, warmup=13, length_message="high, low must be equal length",
               signature="(period_st1=5, period_st2=13)", docs={"update": "Returns `(st1, st2)`."}, getters={},
               accepted=[((1, MAX_PERIOD), MAX_PERIOD), ((1, 2), 2)],
               errors=[((0, 13), ValueError, ZERO), ((5, 0), ValueError, ZERO), ((0, 0), ValueError, ZERO),
                       ((5, 5), ValueError, ST_ORDER), ((6, 5), ValueError, ST_ORDER),
                       ((MAX_PERIOD + 2, MAX_PERIOD + 1), ValueError, ST_ORDER),
                       ((5, MAX_PERIOD + 1), ValueError, MAX), ((MAX_PERIOD + 1, MAX_PERIOD + 2), ValueError, MAX),
                       ((0, -1), OverflowError, None, "period_st2"), ({"period_st1": "5"}, TypeError, None, "period_st1")]),
    candle_row(q.TDMovingAverage, (1, 2), columns=HL, outputs=2, warmup=2, length_message="high, low must be equal length"),
    # TD DeMarker and TD pressure.
    candle_row(q.TDDeMarker, columns=HL, repr="TDDeMarker(period=14)", warmup=15, signature="(period=14)",
               getters={"period": 14, "value": None}, accepted=[((1,), 2), ((MAX_PERIOD,), MAX_PERIOD + 1)],
               errors=window_errors() + [((-1,), OverflowError, None, "period")]),
    candle_row(q.TDDeMarker, (1,), columns=HL, repr="TDDeMarker(period=1)", warmup=2),
    candle_row(q.TDPressure, columns=OHLCV, repr="TDPressure(period=5)", warmup=5, signature="(period=5)",
               docs={"batch": "Batch over input columns: open, high, low, close, volume."},
               getters={"period": 5, "value": None}, accepted=[((1,), 1), ((MAX_PERIOD,), MAX_PERIOD)],
               errors=window_errors() + [((-1,), OverflowError, None, "period")]),
    candle_row(q.TDPressure, (1,), columns=OHLCV, repr="TDPressure(period=1)", warmup=1),
    # TD range expansion index.
    candle_row(q.TDREI, repr="TDREI(period=5)", warmup=13, length_message=REI_LENGTH,
               signature="(period=5)", getters={"period": 5, "value": None},
               accepted=[((1,), 9), ((MAX_PERIOD,), MAX_PERIOD + 8)],
               errors=window_errors() + [((-1,), OverflowError, None, "period")]),
    candle_row(q.TDREI, (1,), repr="TDREI(period=1)", warmup=9, length_message=REI_LENGTH),
    candle_row(q.TDREI, (20,), repr="TDREI(period=20)", warmup=28, length_message=REI_LENGTH),
    # TD D-wave: the first wave number comes with the first confirmed pivot.
    candle_row(q.TDDWave, warmup=5, signature="(strength=2)", getters={},
               accepted=[((1,), 3), ((MAX_PERIOD,), 2 * MAX_PERIOD + 1)],
               errors=window_errors() + [((-1,), OverflowError, None, "strength")]),
    candle_row(q.TDDWave, (1,), warmup=3, ready_after=4, first_value=False),
    candle_row(q.TDDWave, (5,), warmup=11, ready_after=15, first_value=False),
]

# The window rules (test_contract_windows.py) do not apply to these classes as they stand, for the reasons given.
ROWS = exempt(
    ROWS,
    memory={
        q.TDSetup: STATE,
        q.TDSequential: STATE,
        q.TDCountdown: STATE,
        q.TDCombo: STATE,
        q.TDLines: STATE,
        q.TDRiskLevel: STATE,
        q.TDDWave: STATE,
    },
)
