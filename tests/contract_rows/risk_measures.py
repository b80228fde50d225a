import math

import quorix as q
from contract import MAX, MAX_PERIOD, Row, window_errors
from contract import exempt, CUMULATIVE
from contract import WINDOW_OF_ONE
from contract_rows.risk_ratios import conversions, floor, window

CONFIDENCE = "invalid period: confidence must lie strictly between 0 and 1"


def confidence_errors(text):
    """The period checks, then the confidence check (also the kind InvalidPeriod), then conversions."""
    period = "invalid period: " + text
    return [((0, 0.95), ValueError, period), ((1, 2.0), ValueError, period),
            ((MAX_PERIOD + 1, math.nan), ValueError, MAX)] + [
        ((10, c), ValueError, CONFIDENCE) for c in (1.0, 0.0, -0.0, -0.5, 1.5, math.inf, -math.inf, math.nan)] + \
        conversions("confidence")


ROWS = []
for cls, text in ((q.ValueAtRisk, "value-at-risk needs period >= 2"),
                  (q.ConditionalValueAtRisk, "conditional value-at-risk needs period >= 2")):
    name = cls.__name__
    ROWS += [
        window(cls, 20, repr=f"{name}(period=20, confidence=0.95)", signature="(period, confidence=0.95)",
               getters={"period": 20, "confidence": 0.95},
               accepted=[((2,), 2), ((MAX_PERIOD,), MAX_PERIOD), ((5, 5e-324), 5), ((5, 0.9999999999999999), 5)],
               errors=confidence_errors(text)),
        window(cls, 2, (0.5,), repr=f"{name}(period=2, confidence=0.5)"),
        window(cls, 40, (1e-300,), repr=f"{name}(period=40, confidence=0.{'0' * 299}1)"),
    ]

for cls, text, default in ((q.TailRatio, "tail ratio needs period >= 2", 20),
                           (q.CommonSenseRatio, "common sense ratio needs period >= 2", 20),
                           (q.CalmarRatio, "calmar ratio needs period >= 2", None),
                           (q.MartinRatio, "martin ratio needs period >= 2", 14),
                           (q.SterlingRatio, "sterling ratio needs period >= 2", 12),
                           (q.BurkeRatio, "burke ratio needs period >= 2", 12)):
    name = cls.__name__
    p = default or 20
    ROWS += [
        window(cls, p, repr=f"{name}(period={p})", signature="(period)" if default is None else f"(period={default})",
               getters={"period": p}, accepted=[((2,), 2), ((MAX_PERIOD,), MAX_PERIOD)], errors=floor(2, text)),
        window(cls, 2, repr=f"{name}(period=2)"),
    ]

for cls in (q.MaxDrawdown, q.AverageDrawdown, q.PainIndex):
    name = cls.__name__
    ROWS += [
        window(cls, 20, kind="scalar", repr=f"{name}(period=20)", signature="(period)", getters={"period": 20},
               accepted=[((1,), 1), ((MAX_PERIOD,), MAX_PERIOD)], errors=window_errors() + conversions()),
        window(cls, 1, kind="scalar", repr=f"{name}(period=1)"),
    ]

ROWS += [
    Row(q.DrawdownDuration, (), update_type=int, repr="DrawdownDuration()", warmup=1, signature="()", getters={},
        errors=[((1,), TypeError, None)]),
    Row(q.RecoveryFactor, (), repr="RecoveryFactor()", warmup=1, fast="exact", signature="()", getters={},
        errors=[((1,), TypeError, None)]),
]

# The window rules (test_contract_windows.py) do not apply to these classes as they stand, for the reasons given.
ROWS = exempt(
    ROWS,
    memory={q.DrawdownDuration: CUMULATIVE, q.RecoveryFactor: CUMULATIVE},
    one_value={
        q.AverageDrawdown: {(1,): WINDOW_OF_ONE},
        q.MaxDrawdown: {(1,): WINDOW_OF_ONE},
        q.PainIndex: {(1,): WINDOW_OF_ONE},
        q.ValueAtRisk: {(40, 1e-300): "a confidence of 1e-300 reads the window's largest return, a gain: no loss at risk"},
    },
)
