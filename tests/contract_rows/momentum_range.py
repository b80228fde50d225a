import quorix as q
from contract import MAX, MAX_PERIOD, ZERO, Row, window_errors
from contract import exempt, ADAPTIVE, RECURSIVE
from contract import WINDOW_OF_ONE

HLC = ("high", "low", "close")
OHLC = ("open", "high", "low", "close")
SMI_LENGTH = "high, low and close must be equal length"  # this class's own wording
ADAPTIVE_MIN = "invalid period: adaptive CCI needs period >= 2"


def candle_row(cls, args=(), **kw):
    return Row(cls, args, kind="candle", columns=kw.pop("columns", HLC), **kw)


ROWS = [
    # k_period has no upper test: its window is allocated before d_period is tested.
    candle_row(q.Stochastic, outputs=2, repr="Stochastic(k_period=14, d_period=3)", warmup=16,
               signature="(k_period=14, d_period=3)", getters={"periods": (14, 3)},
               accepted=[((MAX_PERIOD + 1, 3), MAX_PERIOD + 3), ((14, MAX_PERIOD), MAX_PERIOD + 13)],
               errors=[((0, 3), ValueError, ZERO), ((14, 0), ValueError, ZERO), ((0, MAX_PERIOD + 1), ValueError, ZERO),
                       ((14, MAX_PERIOD + 1), ValueError, MAX), ((2**62, MAX_PERIOD + 1), MemoryError, None),
                       ((2**64 - 1, 3), MemoryError, None), ((2**64 - 1, 0), ValueError, ZERO),
                       ((-1, 3), OverflowError, None, "k_period"), ((14, 2.5), TypeError, None, "d_period")]),
    candle_row(q.Stochastic, (3, 1), outputs=2, repr="Stochastic(k_period=3, d_period=1)", warmup=3),
    candle_row(q.Stochastic, (1, 4), outputs=2, repr="Stochastic(k_period=1, d_period=4)", warmup=4),
    candle_row(q.WilliamsR, warmup=14, signature="(period=14)", getters={},
               accepted=[((MAX_PERIOD,), MAX_PERIOD)], errors=window_errors()),
    candle_row(q.WilliamsR, (1,), warmup=1),
    # period has no upper test; the smoothing lengths do.
    candle_row(q.SMI, repr="SMI(period=5, d_period=3, d2_period=3)", warmup=9, length_message=SMI_LENGTH,
               signature="(period=5, d_period=3, d2_period=3)", getters={},
               accepted=[((MAX_PERIOD + 1, 3, 3), MAX_PERIOD + 5), ((5, MAX_PERIOD, MAX_PERIOD), 2 * MAX_PERIOD + 3)],
               errors=[((0, 3, 3), ValueError, ZERO), ((5, 0, 3), ValueError, ZERO), ((5, 3, 0), ValueError, ZERO),
                       ((0, MAX_PERIOD + 1, 3), ValueError, ZERO), ((5, MAX_PERIOD + 1, 3), ValueError, MAX),
                       ((5, 3, MAX_PERIOD + 1), ValueError, MAX), ((2**62, MAX_PERIOD + 1, 3), MemoryError, None),
                       ((2**64 - 1, 3, 3), MemoryError, None)]),
    candle_row(q.SMI, (1, 1, 1), repr="SMI(period=1, d_period=1, d2_period=1)", warmup=1,
               length_message=SMI_LENGTH),
    candle_row(q.SMI, (10, 4, 2), repr="SMI(period=10, d_period=4, d2_period=2)", warmup=14,
               length_message=SMI_LENGTH),
    candle_row(q.KasePermissionStochastic, outputs=2, warmup=13, signature="(length=9, smooth=3)", getters={},
               accepted=[((MAX_PERIOD, MAX_PERIOD), 3 * MAX_PERIOD - 2)],
               errors=[((0, 3), ValueError, ZERO), ((MAX_PERIOD + 1, 3), ValueError, MAX),
                       ((MAX_PERIOD + 1, 0), ValueError, MAX), ((9, 0), ValueError, ZERO),
                       ((9, MAX_PERIOD + 1), ValueError, MAX), ((0, 0), ValueError, ZERO)]),
    candle_row(q.KasePermissionStochastic, (1, 1), outputs=2, warmup=1),
    candle_row(q.KasePermissionStochastic, (4, 5), outputs=2, warmup=12),
    candle_row(q.CCI, repr="CCI(period=20)", warmup=20, signature="(period=20)", getters={"period": 20},
               accepted=[((MAX_PERIOD,), MAX_PERIOD)], errors=window_errors()),
    candle_row(q.CCI, (1,), repr="CCI(period=1)", warmup=1),
    candle_row(q.CCI, (7,), repr="CCI(period=7)", warmup=7),
    candle_row(q.StochasticCCI, repr="StochasticCCI(period=14)", warmup=27, signature="(period=14)",
               getters={"period": 14}, accepted=[((MAX_PERIOD,), 2 * MAX_PERIOD - 1)], errors=window_errors()),
    candle_row(q.StochasticCCI, (1,), repr="StochasticCCI(period=1)", warmup=1),
    candle_row(q.StochasticCCI, (5,), repr="StochasticCCI(period=5)", warmup=9),
    candle_row(q.ADAPTIVECCI, repr="ADAPTIVECCI(period=20)", name="AdaptiveCci", warmup=20, signature="(period=20)",
               getters={"period": 20}, accepted=[((2,), 2), ((MAX_PERIOD,), MAX_PERIOD)],
               errors=window_errors() + [((1,), ValueError, ADAPTIVE_MIN)]),
    candle_row(q.ADAPTIVECCI, (2,), repr="ADAPTIVECCI(period=2)", name="AdaptiveCci", warmup=2),
    # No upper test and no order between the windows; the ring holds max + 1 pairs.
    candle_row(q.UltimateOscillator, repr="UltimateOscillator(short=7, mid=14, long=28)", warmup=29,
               signature="(short=7, mid=14, long=28)", getters={"periods": (7, 14, 28), "value": None},
               accepted=[((MAX_PERIOD + 1, 1, 1), MAX_PERIOD + 2), ((28, 14, 7), 29), ((5, 5, 5), 6)],
               errors=[((0, 14, 28), ValueError, ZERO), ((7, 0, 28), ValueError, ZERO), ((7, 14, 0), ValueError, ZERO),
                       ((2**64 - 1, 0, 28), ValueError, ZERO), ((7, 14, 2**64 - 1), MemoryError, None),
                       ((2**64 - 1, 14, 28), MemoryError, None), ((7, 2**62, 28), MemoryError, None),
                       ((7, 2**60, 28), MemoryError, None), ((7, 14, 2**59 - 1), MemoryError, None)]),
    candle_row(q.UltimateOscillator, (28, 14, 7), repr="UltimateOscillator(short=28, mid=14, long=7)", warmup=29),
    candle_row(q.UltimateOscillator, (1, 1, 1), repr="UltimateOscillator(short=1, mid=1, long=1)", warmup=2),
    candle_row(q.UltimateOscillator, (3, 1, 5), repr="UltimateOscillator(short=3, mid=1, long=5)", warmup=6),
    candle_row(q.BalanceOfPower, columns=OHLC, repr="BalanceOfPower()", warmup=1, signature="()", getters={},
               docs={"batch": "Batch over input columns open, high, low, close (all equal length)."}),
]

# The window rules (test_contract_windows.py) do not apply to these classes as they stand, for the reasons given.
ROWS = exempt(
    ROWS,
    memory={q.SMI: RECURSIVE, q.KasePermissionStochastic: RECURSIVE, q.ADAPTIVECCI: ADAPTIVE},
    one_value={
        q.CCI: {(1,): WINDOW_OF_ONE},
        q.StochasticCCI: {(1,): WINDOW_OF_ONE},
    },
)
