import quorix as q
from contract import MAX, MAX_PERIOD, ZERO, Row
from contract import exempt, SESSIONS, STATE

from contract_rows.sessions import OFFSET_ACCEPTED, OHLCVT, offset_errors, stamped

HLV = ("high", "low", "volume")
HL = ("high", "low")


def bucket_errors():
    """buckets of 0 and one past MAX_PERIOD, unconvertible buckets, then the offset."""
    return [((0,), ValueError, ZERO), ((MAX_PERIOD + 1,), ValueError, MAX),
            ((-1,), OverflowError, None, "buckets"), ((1.5,), TypeError, None, "buckets"),
            ((0, 2**31), OverflowError, None, "utc_offset_minutes")] + offset_errors((24,))


def bucket_rows(cls, warmup, first_value=True):
    """The surface row and two more configurations of a time-of-day profile class."""
    name = cls.__name__
    return [
        stamped(cls, outputs=24, wide=0, repr=f"{name}(buckets=24, utc_offset_minutes=0)", warmup=warmup,
                first_value=first_value, signature="(buckets=24, utc_offset_minutes=0)", getters={"params": (24, 0)},
                accepted=[((MAX_PERIOD,), warmup), ((1, -(2**31)), warmup), ({"utc_offset_minutes": 2**31 - 1}, warmup)],
                errors=bucket_errors()),
        stamped(cls, (7, -300), outputs=7, wide=0, repr=f"{name}(buckets=7, utc_offset_minutes=-300)", warmup=warmup),
        stamped(cls, (2880, 90), outputs=2880, wide=0, n=120, repr=f"{name}(buckets=2880, utc_offset_minutes=90)",
                warmup=warmup),
    ]


def zero_errors(first, second="bin_count"):
    """The two lengths, each 0 and unconvertible, in argument order."""
    return [((0,), ValueError, ZERO), ((20, 0), ValueError, ZERO), ((0, 0), ValueError, ZERO),
            ((-1,), OverflowError, None, first), ((1.5,), TypeError, None, first),
            ((20, -1), OverflowError, None, second), ((0, "x"), TypeError, None, second)]


def window_row(cls, args, columns, outputs=1, defaults=(20, 24), **kw):
    """A row of a price-profile class over the candle window."""
    period = args[0] if args else defaults[0]
    bins = args[1] if len(args) > 1 else defaults[1]
    return Row(cls, args, kind="candle", columns=columns, outputs=outputs,
               repr=kw.pop("repr", f"{cls.__name__}(period={period}, bin_count={bins})"), warmup=period, **kw)


VOLUME_PROFILE_DOCS = {
    "update": "Streaming update. Returns `(price_low, price_high, bins)` once warm, else `None`.",
    "batch": "Batch over input columns high, low, volume. Returns shape `(n, bin_count + 2)`\n"
             "with columns `[price_low, price_high, bin_0, ..., bin_{k-1}]`; warmup rows are `NaN`.",
}
TPO_DOCS = {
    "update": "Streaming update. Returns `(price_low, price_high, counts)` once warm, else `None`.",
    "batch": "Batch over input columns high, low. Returns shape `(n, bin_count + 2)`\n"
             "with columns `[price_low, price_high, count_0, ..., count_{k-1}]`; warmup rows are `NaN`.",
}
VALUE_AREA_DOC = ("Batch over input columns high, low, volume. Returns shape `(n, 3)`\n"
                  "with columns `[poc, vah, val]`; warmup rows are `NaN`.")
PCT = "value_area_pct must be in (0, 1]"


def pct_errors(kind_text):
    return [((0,), ValueError, ZERO), ((20, 0), ValueError, ZERO), ((0, 50, 0.0), ValueError, ZERO),
            ((20, 0, 2.0), ValueError, ZERO),
            ((20, 50, 0.0), ValueError, kind_text), ((20, 50, -0.5), ValueError, kind_text),
            ((20, 50, 1.5), ValueError, kind_text), ((20, 50, float("nan")), ValueError, kind_text),
            ((20, 50, float("inf")), ValueError, kind_text),
            ((-1,), OverflowError, None, "period"), ((20, -1), OverflowError, None, "bin_count"),
            ((0, 0, "x"), TypeError, None, "value_area_pct")]


ROWS = [
    *bucket_rows(q.TimeOfDayReturnProfile, 2),
    stamped(q.DayOfWeekProfile, outputs=7, wide=0, repr="DayOfWeekProfile(utc_offset_minutes=0)", warmup=2,
            signature="(utc_offset_minutes=0)", getters={"utc_offset_minutes": 0}, accepted=OFFSET_ACCEPTED,
            errors=offset_errors()),
    stamped(q.DayOfWeekProfile, (-300,), outputs=7, wide=0, repr="DayOfWeekProfile(utc_offset_minutes=-300)", warmup=2),
    stamped(q.DayOfWeekProfile, (1500,), outputs=7, wide=0, repr="DayOfWeekProfile(utc_offset_minutes=1500)", warmup=2),
    *bucket_rows(q.IntradayVolatilityProfile, 2),
    *bucket_rows(q.VolumeByTimeProfile, 1),
    # Price profiles of the candle window.
    window_row(q.VolumeProfile, (), HLV, outputs=52, wide=2, defaults=(20, 50), signature="(period=20, bin_count=50)",
               getters={"params": (20, 50)}, docs=VOLUME_PROFILE_DOCS,
               accepted=[((1, 1), 1), ((3, 2**20), 3)], errors=zero_errors("period")),
    window_row(q.VolumeProfile, (1, 1), HLV, outputs=3, wide=2),
    window_row(q.VolumeProfile, (7, 13), HLV, outputs=15, wide=2),
    window_row(q.TpoProfile, (), HL, outputs=52, wide=2, defaults=(30, 50), signature="(period=30, bin_count=50)",
               getters={"params": (30, 50)}, docs=TPO_DOCS, length_message="high, low must be equal length",
               accepted=[((1, 1), 1)], errors=zero_errors("period")),
    window_row(q.TpoProfile, (5, 3), HL, outputs=5, wide=2, length_message="high, low must be equal length"),
    window_row(q.ValueArea, (), HLV, outputs=3, defaults=(20, 50),
               repr="ValueArea(period=20, bin_count=50, value_area_pct=0.7)",
               signature="(period=20, bin_count=50, value_area_pct=0.70)", getters={"params": (20, 50, 0.7)},
               docs={"batch": VALUE_AREA_DOC},
               accepted=[((1, 1, 1.0), 1), ((2, 2, 5e-324), 2)], errors=pct_errors("invalid period: " + PCT)),
    window_row(q.ValueArea, (5, 7, 1.0), HLV, outputs=3, repr="ValueArea(period=5, bin_count=7, value_area_pct=1)"),
    window_row(q.CompositeProfile, (), HLV, outputs=3,
               repr="CompositeProfile(period=20, bin_count=24, value_area_pct=0.7)",
               signature="(period=20, bin_count=24, value_area_pct=0.70)", getters={},
               docs={"batch": "Batch over high, low, volume columns. Returns shape `(n, 3)` `[poc, vah, val]`."},
               accepted=[((1, 1, 1.0), 1)], errors=pct_errors("invalid parameter: " + PCT)),
    window_row(q.CompositeProfile, (4, 3, 0.3), HLV, outputs=3,
               repr="CompositeProfile(period=4, bin_count=3, value_area_pct=0.3)"),
    Row(q.NakedPoc, (), kind="candle", columns=("high", "low", "close", "volume"),
        repr="NakedPoc(session_len=20, bin_count=24)", warmup=20, signature="(session_len=20, bin_count=24)",
        getters={}, docs={"batch": "Batch over high, low, close, volume series (all 1-D, equal length)."},
        accepted=[((1, 1), 1)], errors=zero_errors("session_len")),
    Row(q.NakedPoc, (3, 5), kind="candle", columns=("high", "low", "close", "volume"),
        repr="NakedPoc(session_len=3, bin_count=5)", warmup=3),
    window_row(q.SinglePrints, (), HL, signature="(period=20, bin_count=24)", getters={},
               docs={"batch": "Batch over high, low series (1-D, equal length)."},
               accepted=[((1, 1), 1)], errors=zero_errors("period")),
    window_row(q.SinglePrints, (6, 40), HL),
    window_row(q.ProfileShape, (), HLV, signature="(period=20, bin_count=24)", getters={},
               docs={"batch": "Batch over high, low, volume series (1-D, equal length)."},
               accepted=[((MAX_PERIOD, 3), MAX_PERIOD), ((1, MAX_PERIOD), 1)],
               errors=[((0, 0), ValueError, ZERO), ((MAX_PERIOD + 1, 0), ValueError, MAX),
                       ((20, 2), ValueError, "invalid period: profile shape needs bins >= 3"),
                       ((20, 0), ValueError, "invalid period: profile shape needs bins >= 3"),
                       ((20, MAX_PERIOD + 1), ValueError, MAX),
                       ((-1,), OverflowError, None, "period"), ((0, 1.5), TypeError, None, "bin_count")]),
    window_row(q.ProfileShape, (5, 3), HLV),
    window_row(q.HighLowVolumeNodes, (), HLV, outputs=2, signature="(period=20, bin_count=24)", getters={},
               docs={"batch": "Batch over high, low, volume columns. Returns shape `(n, 2)` `[hvn, lvn]`."},
               accepted=[((1, 1), 1)], errors=zero_errors("period")),
    window_row(q.HighLowVolumeNodes, (8, 6), HLV, outputs=2),
    # Opening range and initial balance: a value from the first candle.
    Row(q.OpeningRange, (), kind="candle", columns=("high", "low", "close"), outputs=3, repr="OpeningRange(period=6)",
        warmup=1, signature="(period=6)", getters={"period": 6}, methods={"is_locked": "($self)"},
        docs={"batch": "Batch over input columns high, low, close. Returns shape `(n, 3)`\n"
                       "with columns `[high, low, breakout_distance]`."},
        accepted=[((MAX_PERIOD,), 1), ((1,), 1)],
        errors=[((0,), ValueError, ZERO), ((MAX_PERIOD + 1,), ValueError, MAX),
                ((-1,), OverflowError, None, "period"), ((1.5,), TypeError, None, "period")]),
    Row(q.OpeningRange, (1,), kind="candle", columns=("high", "low", "close"), outputs=3,
        repr="OpeningRange(period=1)", warmup=1),
    Row(q.InitialBalance, (), kind="candle", columns=HL, outputs=2, repr="InitialBalance(period=12)", warmup=1,
        signature="(period=12)", getters={"period": 12}, methods={"is_locked": "($self)"},
        docs={"batch": "Batch over input columns high, low. Returns shape `(n, 2)` with\ncolumns `[high, low]`."},
        accepted=[((MAX_PERIOD,), 1)],
        errors=[((0,), ValueError, ZERO), ((MAX_PERIOD + 1,), ValueError, MAX),
                ((-1,), OverflowError, None, "period"), (("x",), TypeError, None, "period")]),
    Row(q.InitialBalance, (3,), kind="candle", columns=HL, outputs=2, repr="InitialBalance(period=3)", warmup=1),
]

# The window rules (test_contract_windows.py) do not apply to these classes as they stand, for the reasons given.
ROWS = exempt(
    ROWS,
    memory={
        q.TimeOfDayReturnProfile: SESSIONS,
        q.DayOfWeekProfile: SESSIONS,
        q.IntradayVolatilityProfile: SESSIONS,
        q.VolumeByTimeProfile: SESSIONS,
        q.OpeningRange: SESSIONS,
        q.InitialBalance: SESSIONS,
        q.NakedPoc: STATE,
    },
)
