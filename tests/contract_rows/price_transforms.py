import quorix as q
from contract import Row
from contract import exempt

HLC = ("high", "low", "close")
HLC_DOC = "Batch over input columns high, low, close (all equal length)."


def transform(cls, columns, doc):
    name = cls.__name__
    return Row(cls, (), kind="candle", columns=columns, repr=f"{name}()", warmup=1, signature="()",
               docs={"batch": doc}, getters={},
               errors=[((5,), TypeError, f"{name}.__new__() takes 0 positional arguments but 1 was given")])


ROWS = [
    transform(q.AVGPRICE, ("open", "high", "low", "close"),
              "Batch over input columns: open, high, low, close (all 1-D, equal length)."),
    transform(q.TypicalPrice, HLC, HLC_DOC),
    transform(q.MedianPrice, ("high", "low"), "Batch over input columns high, low (both equal length)."),
    transform(q.WeightedClose, HLC, HLC_DOC),
    transform(q.TrueRange, HLC, HLC_DOC),
]

# The window rules (test_contract_windows.py) do not apply to these classes as they stand, for the reasons given.
ROWS = exempt(
    ROWS,
    window={
        # The true range reads the close before its candle.
        q.TrueRange: lambda r: 2,
    },
)
