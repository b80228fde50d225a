import math

import quorix as q
from contract import MAX_PERIOD, Row, least_period_errors, window_errors
from contract import exempt, STATE, SWINGS

HL = ("high", "low")
HLC = ("high", "low", "close")
HLV = ("high", "low", "volume")

FIB_BATCH = "Batch over input columns high, low. Returns shape `(n, {})`."

# (class, values per bar, warm-up, inputs of the contract candles after which it is ready, doc of update)
FIB = [
    (q.FibRetracement, 7, 2, 144, "Returns `(level_0, \u2026, level_1000)` (seven levels) or None during warmup."),
    (q.FibExtension, 5, 2, 144, "Returns `(level_1272, level_1414, level_1618, level_2000, level_2618)` or None."),
    (q.FibProjection, 4, 3, 213, "Returns `(level_618, level_1000, level_1618, level_2618)` or None during warmup."),
    (q.AutoFib, 7, 2, 144, "Returns `(level_0, \u2026, level_1000)` for the dominant leg, or None during warmup."),
    (q.GoldenPocket, 3, 2, 144, "Returns `(low, mid, high)` of the golden-pocket band, or None during warmup."),
    (q.FibConfluence, 2, 3, 213, "Returns `(price, strength)` of the densest cluster, or None during warmup."),
    (q.FibFan, 3, 2, 144, "Returns `(fan_382, fan_500, fan_618)` at the current bar, or None."),
    (q.FibArcs, 3, 2, 144, "Returns `(arc_382, arc_500, arc_618)` at the current bar, or None."),
    (q.FibChannel, 4, 3, 213, "Returns `(base, level_618, level_1000, level_1618)` at the current bar, or None."),
    (q.FibTimeZones, 2, 2, 46, "Returns `(on_zone, bars_to_next)` at the current bar, or None during warmup."),
]


def no_arguments(name):
    return [((5,), TypeError, f"{name}.__new__() takes 0 positional arguments but 1 was given"),
            ({"period": 5}, TypeError, f"{name}.__new__() got an unexpected keyword argument 'period'")]


def fib_row(cls, k, warmup, ready_after, update_doc):
    """A Fibonacci tool: no parameters, a tuple from the bar that brings the pivots it needs."""
    name = cls.__name__
    return Row(cls, kind="candle", columns=HL, outputs=k, repr=f"{name}()", warmup=warmup, ready_after=ready_after,
               first_value=False, signature="()", getters={}, n=800,
               docs={"update": update_doc, "batch": FIB_BATCH.format(k)}, errors=no_arguments(name))


ZIGZAG_TEXT = "invalid period: ZigZag threshold must be a finite fraction in (0, 1)"
NPL_TEXT = "new price lines count must be >= 2"

ROWS = [fib_row(*r) for r in FIB] + [
    Row(q.WilliamsFractals, kind="candle", columns=HL, outputs=2, warmup=5, signature="()", getters={},
        docs={"update": "Returns `(up, down)` where each component is either the fractal price\n"
                        "or `None` if no fractal was confirmed at the centre of the current\n"
                        "5-bar window. The outer `None` is returned during warmup (first 4 bars).",
              "batch": "Batch over input columns high, low. Returns shape `(n, 2)` for\n"
                       "`[up_fractal, down_fractal]`. Values are NaN both during warmup and on\n"
                       "bars where no fractal was confirmed."},
        errors=no_arguments("WilliamsFractals")),
    Row(q.ZigZag, kind="candle", columns=HL, outputs=2, warmup=2, ready_after=46, first_value=False,
        signature="(threshold=0.05)", getters={"threshold": 0.05},
        docs={"update": "Returns `(swing, direction)` if a swing was confirmed on this bar,\nelse `None`.",
              "batch": "Batch over input columns high, low. Returns shape `(n, 2)` for\n"
                       "`[swing_price, direction]`. NaN on bars without a confirmed swing."},
        accepted=[((0.999,), 2), ((5e-324,), 2), ((0.5,), 2)],
        errors=[((t,), ValueError, ZIGZAG_TEXT) for t in (0.0, -0.0, 1.0, -0.1, 1.5, math.nan, math.inf, -math.inf)]
        + [(("x",), TypeError, None, "threshold")]),
    Row(q.ZigZag, (0.01,), kind="candle", columns=HL, outputs=2, warmup=2),
    Row(q.PivotReversal, kind="candle", columns=HLC, warmup=5, signature="(left=2, right=2)", getters={},
        docs={"batch": "Batch over input columns: high, low, close (all 1-D, equal length)."},
        accepted=[((3, 1), 5), ((1, 1), 3), ((2**20, 2**20), 2**21 + 1)],
        errors=[((0, 2), ValueError, "period must be greater than zero"),
                ((2, 0), ValueError, "period must be greater than zero"),
                ((0, 0), ValueError, "period must be greater than zero"),
                ((-1,), OverflowError, None, "left"), ((2, -1), OverflowError, None, "right"),
                ((2**63, 2**63), MemoryError, None), ((2**64 - 1, 1), MemoryError, None)]),
    Row(q.PivotReversal, (3, 1), kind="candle", columns=HLC, warmup=5),
    Row(q.AndrewsPitchfork, kind="candle", columns=HL, outputs=3, warmup=5, ready_after=12, first_value=False,
        signature="(strength=2)", getters={}, docs={"update": "Returns `(median, upper, lower)`."},
        accepted=[((1,), 3), ((MAX_PERIOD,), 2 * MAX_PERIOD + 1)], errors=window_errors()),
    Row(q.AndrewsPitchfork, (5,), kind="candle", columns=HL, outputs=3, warmup=11, ready_after=65,
        first_value=False),
    Row(q.MurreyMathLines, kind="candle", columns=HL, outputs=9, warmup=64, signature="(period=64)", getters={},
        docs={"update": "Returns `(mm8_8, mm7_8, mm6_8, mm5_8, mm4_8, mm3_8, mm2_8, mm1_8, mm0_8)`."},
        accepted=[((1,), 1), ((MAX_PERIOD,), MAX_PERIOD)], errors=window_errors()),
    Row(q.MurreyMathLines, (5,), kind="candle", columns=HL, outputs=9, warmup=5),
    Row(q.VolumeWeightedSr, kind="candle", columns=HLV, outputs=2, warmup=20, signature="(period=20)", getters={},
        docs={"update": "Returns `(support, resistance)`."},
        accepted=[((1,), 1), ((MAX_PERIOD,), MAX_PERIOD)], errors=window_errors()),
    Row(q.VolumeWeightedSr, (3,), kind="candle", columns=HLV, outputs=2, warmup=3),
    Row(q.NewPriceLines, kind="candle", columns=HLC, warmup=2, signature="(count=5)", getters={},
        accepted=[((2,), 2), ((MAX_PERIOD,), 2)], errors=least_period_errors(2, NPL_TEXT)
        + [(("x",), TypeError, None, "count")]),
    Row(q.NewPriceLines, (2,), kind="candle", columns=HLC, warmup=2),
]

# The window rules (test_contract_windows.py) do not apply to these classes as they stand, for the reasons given.
ROWS = exempt(
    ROWS,
    memory={
        q.FibRetracement: SWINGS,
        q.FibExtension: SWINGS,
        q.FibProjection: SWINGS,
        q.AutoFib: SWINGS,
        q.GoldenPocket: SWINGS,
        q.FibConfluence: SWINGS,
        q.FibFan: SWINGS,
        q.FibArcs: SWINGS,
        q.FibChannel: SWINGS,
        q.FibTimeZones: SWINGS,
        q.ZigZag: SWINGS,
        q.PivotReversal: STATE,
        q.AndrewsPitchfork: STATE,
        q.NewPriceLines: STATE,
    },
)
