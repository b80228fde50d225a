import quorix as q
from contract import Row
from contract import PATTERN, exempt

HLC = ("high", "low", "close")
OHLC = ("open", "high", "low", "close")


def refused(name):
    """Parameterless: any argument is refused by the argument matching."""
    return [((1,), TypeError, f"{name}.__new__() takes 0 positional arguments but 1 was given"),
            ({"period": 1}, TypeError, f"{name}.__new__() got an unexpected keyword argument 'period'")]


def levels_row(cls, columns, outputs, update_doc=None, batch_doc=None):
    docs = {k: v for k, v in (("update", update_doc), ("batch", batch_doc)) if v is not None}
    return Row(cls, kind="candle", columns=columns, outputs=outputs, warmup=1, signature="()", docs=docs,
               getters={}, errors=refused(cls.__name__))


def pattern_row(cls, candles_used, columns=OHLC, repr=True):
    name = cls.__name__
    return Row(cls, kind="candle", columns=columns, warmup=candles_used, repr=f"{name}()" if repr else None,
               signature="()", getters={}, errors=refused(name))


def shape_doc(cols, levels):
    return (f"Batch over input columns {cols}. Returns shape `(n, {len(levels)})` for\n"
            f"`[{', '.join(levels)}]`.")


ROWS = [
    levels_row(q.DemarkPivots, OHLC, 3, "Returns `(pp, r1, s1)` or None during warmup.",
               "Batch over input columns open, high, low, close. Returns shape `(n, 3)`\nfor `[pp, r1, s1]`."),
    levels_row(q.TDRangeProjection, OHLC, 2, "Returns `(projected_high, projected_low)` for the next bar.",
               "Batch returns shape `(n, 2)`: `[projected_high, projected_low]`."),
    levels_row(q.ClassicPivots, HLC, 7, "Returns `(pp, r1, r2, r3, s1, s2, s3)` or None during warmup.",
               shape_doc("high, low, close", ("pp", "r1", "r2", "r3", "s1", "s2", "s3"))),
    levels_row(q.Camarilla, HLC, 9, "Returns `(pp, r1, r2, r3, r4, s1, s2, s3, s4)` or None during warmup.",
               shape_doc("high, low, close", ("pp", "r1", "r2", "r3", "r4", "s1", "s2", "s3", "s4"))),
    levels_row(q.FibonacciPivots, HLC, 7),
    levels_row(q.WoodiePivots, HLC, 5, "Returns `(pp, r1, r2, s1, s2)` or None during warmup.",
               shape_doc("high, low, close", ("pp", "r1", "r2", "s1", "s2"))),
    levels_row(q.CentralPivotRange, HLC, 3, "Returns `(pivot, tc, bc)`."),
    pattern_row(q.TDClop, 2),
    pattern_row(q.TDClopwin, 2),
    pattern_row(q.TDCamouflage, 2),
    pattern_row(q.TDPropulsion, 2),
    pattern_row(q.TDOpen, 2, repr=False),
    pattern_row(q.TDTrap, 3),
    pattern_row(q.TDDifferential, 3, columns=HLC, repr=False),
]

# Rows whose sampled values the second window rule cannot tell apart, and why.
ROWS = exempt(
    ROWS,
    one_value={
        q.TDCamouflage: PATTERN,
        q.TDClop: PATTERN,
        q.TDOpen: PATTERN,
    },
)
