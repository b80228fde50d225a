import quorix as q
from contract import Row
from contract import exempt, SWINGS

OHLC = ("open", "high", "low", "close")

# (class, pivots held, inputs of the contract candles after which the class is ready)
SWING = [
    (q.DoubleTopBottom, 3, 213), (q.TripleTopBottom, 5, 250), (q.HeadAndShoulders, 5, 250), (q.Triangle, 4, 216),
    (q.Wedge, 4, 216), (q.FlagPennant, 3, 213), (q.RectangleRange, 4, 216), (q.CupAndHandle, 4, 216),
    (q.Abcd, 4, 216), (q.Gartley, 5, 250), (q.Butterfly, 5, 250), (q.Bat, 5, 250), (q.Crab, 5, 250),
    (q.Shark, 5, 250), (q.Cypher, 5, 250), (q.ThreeDrives, 7, 285),
]


def swing_row(cls, pivots, ready_after):
    """A swing-pattern class: no parameters, ready once it holds its pivots
    (much later than its warm-up on ordinary candles)."""
    name = cls.__name__
    return Row(cls, kind="candle", columns=OHLC, repr=f"{name}()", warmup=pivots + 1, ready_after=ready_after,
               first_value=False, signature="()", getters={}, n=800,
               errors=[((5,), TypeError, f"{name}.__new__() takes 0 positional arguments but 1 was given"),
                       ({"period": 5}, TypeError, f"{name}.__new__() got an unexpected keyword argument 'period'")])


ROWS = [swing_row(*r) for r in SWING]

# The window rules (test_contract_windows.py) do not apply to these classes as they stand, for the reasons given:
# every one holds its swing pivots however far back they lie (a fresh object fed a window of pivots + 1 candles
# that are all equal finds none, where the class still holds those it found before).
ROWS = exempt(ROWS, memory={cls: SWINGS for cls, _, _ in SWING})
