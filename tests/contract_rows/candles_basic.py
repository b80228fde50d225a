import quorix as q
from contract import Row
from contract import PATTERN, exempt

OHLC = ("open", "high", "low", "close")


def pattern(cls, warmup, args=(), kwargs=None, repr=None, signature="()", errors=None, **extra):
    """A candle-pattern class: update(candle), batch over open, high, low, close."""
    name = cls.__name__
    if errors is None:
        errors = [((5,), TypeError, f"{name}.__new__() takes 0 positional arguments but 1 was given")]
    return Row(cls, args, kwargs or {}, kind="candle", columns=OHLC, repr=repr or f"{name}()", warmup=warmup,
               signature=signature, getters={} if signature else None, errors=errors, n=600, **extra)


ONE = [q.Marubozu, q.SpinningTop, q.BeltHold, q.DragonflyDoji, q.GravestoneDoji, q.LongLeggedDoji, q.RickshawMan,
       q.HighWave, q.Takuri, q.Hammer, q.HangingMan, q.InvertedHammer, q.ShootingStar, q.OpeningMarubozu,
       q.ClosingMarubozu]
TWO = [q.Tweezer, q.PiercingDarkCloud, q.DojiStar, q.Counterattack, q.HomingPigeon, q.OnNeck]

ROWS = (
    [pattern(cls, 1) for cls in ONE]
    + [pattern(cls, 2) for cls in TWO]
    + [
        pattern(q.Doji, 1, repr="Doji(signed=False)", signature="(signed=False)", methods={"is_signed": "($self)"},
                errors=[((1,), TypeError, "'int' object is not an instance of 'bool'", "signed"),
                        ({"signed": 1.0}, TypeError, "'float' object is not an instance of 'bool'", "signed"),
                        ((True, False), TypeError, "Doji.__new__() takes from 0 to 1 positional arguments but 2 were given")]),
        pattern(q.Doji, 1, args=(True,), repr="Doji(signed=True)", signature=None, errors=[]),
        pattern(q.Doji, 1, kwargs={"signed": False}, repr="Doji(signed=False)", signature=None, errors=[]),
    ]
)

# Rows whose sampled values the second window rule cannot tell apart, and why.
ROWS = exempt(
    ROWS,
    one_value={
        q.Counterattack: PATTERN,
        q.DojiStar: PATTERN,
        q.DragonflyDoji: PATTERN,
        q.GravestoneDoji: PATTERN,
        q.HighWave: PATTERN,
        q.HomingPigeon: PATTERN,
        q.LongLeggedDoji: PATTERN,
        q.Marubozu: PATTERN,
        q.OnNeck: PATTERN,
        q.PiercingDarkCloud: PATTERN,
        q.RickshawMan: PATTERN,
        q.Takuri: PATTERN,
    },
)
