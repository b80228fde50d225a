import quorix as q
from contract import MAX, MAX_PERIOD, ZERO, Row
from contract import exempt, days_back, SESSIONS

OHLCVT = ("open", "high", "low", "close", "volume", "timestamp")
TOO_LARGE = "number too large to fit in target type"
TOO_SMALL = "number too small to fit in target type"


def offset_errors(lead=()):
    """utc_offset_minutes outside 32 signed bits or not an integer, after `lead`."""
    return [(lead + (2**31,), OverflowError, TOO_LARGE, "utc_offset_minutes"),
            (lead + (-(2**31) - 1,), OverflowError, TOO_SMALL, "utc_offset_minutes"),
            (lead + (2**64,), OverflowError, None, "utc_offset_minutes"),
            (lead + (1.5,), TypeError, None, "utc_offset_minutes"),
            (lead + ("x",), TypeError, None, "utc_offset_minutes")]


OFFSET_ACCEPTED = [((2**31 - 1,), None), ((-(2**31),), None), ({"utc_offset_minutes": -300}, None)]


def stamped(cls, args=(), **kw):
    """A row of a timestamped class: candles over several days, every row checked before any step."""
    return Row(cls, args, kind="timestamped", columns=OHLCVT, applies_none=True, **kw)


def offset_only(cls, warmup, outputs=1, **kw):
    """The surface row and two offsets of a class whose only parameter is the offset."""
    name = cls.__name__
    return [
        stamped(cls, outputs=outputs, repr=f"{name}(utc_offset_minutes=0)", warmup=warmup,
                signature="(utc_offset_minutes=0)", getters={"utc_offset_minutes": 0},
                accepted=OFFSET_ACCEPTED, errors=offset_errors(), **kw),
        stamped(cls, (-300,), outputs=outputs, repr=f"{name}(utc_offset_minutes=-300)", warmup=warmup, **kw),
        stamped(cls, (1500,), outputs=outputs, repr=f"{name}(utc_offset_minutes=1500)", warmup=warmup, **kw),
    ]


ROWS = [
    *offset_only(q.SessionVwap, 1),
    *offset_only(q.SessionHighLow, 1, outputs=2),
    *offset_only(q.SessionRange, 1, outputs=3),
    *offset_only(q.OvernightGap, 2),
    *offset_only(q.OvernightIntradayReturn, 2, outputs=2),
    # Each hour scores from its third return: the first score comes with the
    # 21st candle of the day pattern the timestamped rows are fed.
    *offset_only(q.SeasonalZScore, 2, ready_after=21, first_value=False),
    # AverageDailyRange: a value after the first finished day, a window of `period` days.
    stamped(q.AverageDailyRange, repr="AverageDailyRange(period=14, utc_offset_minutes=0)", warmup=14,
            ready_after=2, first_value=False, signature="(period=14, utc_offset_minutes=0)",
            getters={"params": (14, 0)},
            accepted=[((MAX_PERIOD,), MAX_PERIOD), ((1, -(2**31)), 1), ({"utc_offset_minutes": 2**31 - 1}, 14)],
            errors=[((0,), ValueError, ZERO), ((MAX_PERIOD + 1,), ValueError, MAX),
                    ((-1,), OverflowError, None, "period"), ((1.0,), TypeError, None, "period"),
                    ((0, 2**31), OverflowError, TOO_LARGE, "utc_offset_minutes")] + offset_errors((14,))),
    stamped(q.AverageDailyRange, (1, 60), repr="AverageDailyRange(period=1, utc_offset_minutes=60)", warmup=1,
            ready_after=2, first_value=False),
    stamped(q.AverageDailyRange, (3, -300), repr="AverageDailyRange(period=3, utc_offset_minutes=-300)", warmup=3,
            ready_after=2, first_value=False),
    # TurnOfMonth: the first counted day (31 December) is counted when 2 January arrives.
    stamped(q.TurnOfMonth, repr="TurnOfMonth(n_first=3, n_last=1, utc_offset_minutes=0)", warmup=2, ready_after=9,
            first_value=False, signature="(n_first=3, n_last=1, utc_offset_minutes=0)",
            getters={"params": (3, 1, 0)},
            accepted=[((0, 1), 2), ((1, 0), 2), ((2**32 - 1, 2**32 - 1, -(2**31)), 2)],
            errors=[((0, 0), ValueError, ZERO),
                    ((-1,), OverflowError, TOO_SMALL, "n_first"), ((2**32,), OverflowError, TOO_LARGE, "n_first"),
                    ((3, -1), OverflowError, TOO_SMALL, "n_last"), ((3, 2**32), OverflowError, TOO_LARGE, "n_last"),
                    ((0, 0, 2**31), OverflowError, TOO_LARGE, "utc_offset_minutes"),
                    ((0, 0, "x"), TypeError, None, "utc_offset_minutes"),
                    (("3",), TypeError, None, "n_first")] + offset_errors((3, 1))),
    stamped(q.TurnOfMonth, (0, 1, -300), repr="TurnOfMonth(n_first=0, n_last=1, utc_offset_minutes=-300)", warmup=2,
            ready_after=9, first_value=False),
    # Every day counts; the fifth candle, stamped a day back, finishes the second day.
    stamped(q.TurnOfMonth, (31, 31, 120), repr="TurnOfMonth(n_first=31, n_last=31, utc_offset_minutes=120)",
            warmup=2, ready_after=5, first_value=False),
]

# The window rules (test_contract_windows.py) do not apply to these classes as they stand, for the reasons given.
ROWS = exempt(
    ROWS,
    memory={
        q.SessionVwap: SESSIONS,
        q.SessionHighLow: SESSIONS,
        q.SessionRange: SESSIONS,
        q.OvernightGap: SESSIONS,
        q.OvernightIntradayReturn: SESSIONS,
        q.SeasonalZScore: SESSIONS,
        q.TurnOfMonth: SESSIONS,
    },
    window={q.AverageDailyRange: lambda r: days_back(*(r.args or (14,)))},
)
