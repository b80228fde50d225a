"""Session measures: the worked examples, plain-Python references keyed by
datetime's calendar, the session and timestamp rules, and the batch that checks
every row before it steps any."""

import array
import calendar
import datetime as dt
import math
import sys
from fractions import Fraction

import pytest

import quorix as q
from contract import all_rows, assert_rows, batch_rows, candles, column_data, inputs, same, session_candles, update_rows

DAY = 86_400_000
HOUR = 3_600_000
MIN = 60_000
EPOCH = dt.datetime(1970, 1, 1)
INF = math.inf


def c(o, h, lo, cl, v=0.0, t=0):
    return (float(o), float(h), float(lo), float(cl), float(v), t)


def at(day, hour=0, minute=0):
    """A timestamp in ms: `day` days after 1970-01-01, at hour:minute UTC."""
    return day * DAY + hour * HOUR + minute * MIN


def stamp(y, m, d, hour=12):
    return int((dt.datetime(y, m, d, hour) - EPOCH).total_seconds() * 1000)


def columns(xs):
    return [[x[k] for x in xs] for k in range(6)]


def local(t, offset):
    """datetime's reading of a timestamp under an offset (floor semantics included)."""
    return EPOCH + dt.timedelta(milliseconds=t) + dt.timedelta(minutes=offset)


# ---------------------------------------------------------------- plain-Python references


def ref_ratio(base, x):
    return 0.0 if base == 0.0 else x / base - 1.0


def ref_vwap(xs, off):
    out, date = [], None
    for o, h, lo, cl, v, t in xs:
        d = local(t, off).date()
        if d != date:
            pv, vol, date = 0.0, 0.0, d
        tp = (h + lo + cl) / 3.0
        pv, vol = v * tp + pv, v + vol
        out.append(pv / vol if vol > 0.0 else tp)
    return out


def ref_high_low(xs, off):
    out, date = [], None
    for o, h, lo, cl, v, t in xs:
        d = local(t, off).date()
        if d != date:
            hi, low, date = h, lo, d
        hi, low = max(hi, h), min(low, lo)
        out.append((hi, low))
    return out


def ref_range(xs, off):
    out, date = [], None
    for o, h, lo, cl, v, t in xs:
        when = local(t, off)
        if when.date() != date:
            blocks, date = [[-INF, INF] for _ in range(3)], when.date()
        b = blocks[when.hour // 8]
        b[0], b[1] = max(b[0], h), min(b[1], lo)
        out.append(tuple(hi - low if hi >= low else 0.0 for hi, low in blocks))
    return out


def ref_overnight(xs, off):
    gaps, pairs, date, prev, gap, sopen = [], [], None, None, None, 0.0
    for o, h, lo, cl, v, t in xs:
        d = local(t, off).date()
        if d != date:
            if prev is not None:
                gap = ref_ratio(prev, o)
            sopen, date = o, d
        prev = cl
        gaps.append(gap)
        pairs.append(None if gap is None else (gap, ref_ratio(sopen, cl)))
    return gaps, pairs


def ref_seasonal(xs, off):
    out, prev, seen = [], None, {}
    for o, h, lo, cl, v, t in xs:
        if prev is None:
            prev = cl
            out.append(None)
            continue
        r = ref_ratio(prev, cl)
        past = seen.setdefault(local(t, off).hour, [])
        z = None
        if len(past) >= 2:
            mean = sum(past) / len(past)
            var = sum((p - mean) ** 2 for p in past) / (len(past) - 1)
            z = (r - mean) / math.sqrt(var) if var > 0 else 0.0
        past.append(r)
        prev = cl
        out.append(z)
    return out


def ref_turn_of_month(xs, n_first, n_last, off):
    out, date, prev_day, day_close, counted = [], None, None, 0.0, []
    for o, h, lo, cl, v, t in xs:
        d = local(t, off).date()
        if date is not None and d != date:
            if prev_day is not None:
                m = calendar.monthrange(date.year, date.month)[1]
                if date.day <= n_first or date.day > max(0, m - n_last):
                    counted.append(ref_ratio(prev_day, day_close))
            prev_day = day_close
        date, day_close = d, cl
        out.append(sum(counted) / len(counted) if counted else None)
    return out


def ref_adr(xs, period, off):
    out, date, ranges, hi, low = [], None, [], None, None
    for o, h, lo, cl, v, t in xs:
        d = local(t, off).date()
        if d != date:
            if date is not None:
                ranges = (ranges + [hi - low])[-period:]
            date, hi, low = d, h, lo
        hi, low = max(hi, h), min(low, lo)
        out.append(sum(ranges) / len(ranges) if ranges else None)
    return out


def _gaps(xs, off):
    return ref_overnight(xs, off)[0]


def _pairs(xs, off):
    return ref_overnight(xs, off)[1]


# (class, args, reference, atol): the sums of the streaming classes are
# carried step by step, the references re-sum, hence a tolerance there.
REFERENCES = [
    (q.SessionVwap, (), lambda xs, off: ref_vwap(xs, off), None),
    (q.SessionHighLow, (), lambda xs, off: ref_high_low(xs, off), None),
    (q.SessionRange, (), lambda xs, off: ref_range(xs, off), None),
    (q.OvernightGap, (), _gaps, None),
    (q.OvernightIntradayReturn, (), _pairs, None),
    (q.SeasonalZScore, (), ref_seasonal, 1e-6),
    (q.TurnOfMonth, (3, 1), lambda xs, off: ref_turn_of_month(xs, 3, 1, off), 1e-12),
    (q.TurnOfMonth, (0, 2), lambda xs, off: ref_turn_of_month(xs, 0, 2, off), 1e-12),
    (q.TurnOfMonth, (5, 0), lambda xs, off: ref_turn_of_month(xs, 5, 0, off), 1e-12),
    (q.AverageDailyRange, (3,), lambda xs, off: ref_adr(xs, 3, off), 1e-9),
    (q.AverageDailyRange, (1,), lambda xs, off: ref_adr(xs, 1, off), 1e-9),
]


@pytest.mark.parametrize("offset", [0, -300, 60, 1439, 3000, -2000])
@pytest.mark.parametrize("cls, args, ref, atol", REFERENCES, ids=[f"{r[0].__name__}{r[1]}" for r in REFERENCES])
def test_against_reference(cls, args, ref, atol, offset):
    xs = session_candles(700, seed=21)
    obj = cls(*args, offset)
    assert_rows([obj.update(x) for x in xs], ref(xs, offset), atol)
    assert_rows(cls(*args, offset).batch(*columns(xs)), ref(xs, offset), atol)


# ---------------------------------------------------------------- worked examples


def test_session_vwap_examples():
    v = q.SessionVwap()
    xs = [c(10, 12, 8, 10, 1, at(0, 9)), c(20, 22, 18, 20, 3, at(0, 10)), c(30, 32, 28, 30, 2, at(1, 9))]
    assert [v.update(x) for x in xs] == [10.0, 17.5, 30.0]
    # No volume yet in the session: the candle's own typical price.
    v = q.SessionVwap()
    assert v.update(c(10, 12, 8, 10, 0, 0)) == 10.0
    assert v.update(c(20, 22, 18, 20, 10, 1)) == 20.0
    assert v.update(c(3, 6, 0, 3, 0, 2)) == 20.0


def test_session_high_low_examples():
    s = q.SessionHighLow()
    xs = [c(9.5, 10, 9, 9.5, 0, at(5, 1)), c(10, 12, 9.5, 10, 0, at(5, 2)), c(9, 11, 8, 9, 0, at(5, 3)),
          c(5, 6, 4, 5, 0, at(2, 3))]
    assert [s.update(x) for x in xs] == [(10.0, 9.0), (12.0, 9.0), (12.0, 8.0), (6.0, 4.0)]


@pytest.mark.parametrize("offset, stamps, want", [
    (0, [at(3, 7, 59)], (2.0, 0.0, 0.0)),
    (0, [at(3, 8, 0)], (0.0, 2.0, 0.0)),
    (0, [at(3, 16, 0), at(3, 23, 59)], (0.0, 0.0, 2.0)),
    # UTC-5: the local day starts at 05:00 UTC, the blocks at 05:00, 13:00 and 21:00 UTC.
    (-300, [at(3, 4, 59)], (0.0, 0.0, 2.0)),  # 23:59 of the local day before
    (-300, [at(3, 5, 0)], (2.0, 0.0, 0.0)),
    (-300, [at(3, 13, 0)], (0.0, 2.0, 0.0)),
    (-300, [at(3, 21, 0)], (0.0, 0.0, 2.0)),
])
def test_session_range_blocks(offset, stamps, want):
    s = q.SessionRange(offset)
    for t in stamps:
        out = s.update(c(10, 11, 9, 10, 0, t))
    assert out == want


def test_session_range_flat_block_and_new_day():
    s = q.SessionRange()
    assert s.update(c(5, 5, 5, 5, 0, at(0, 9))) == (0.0, 0.0, 0.0)
    assert s.update(c(5, 7, 4, 5, 0, at(0, 10))) == (0.0, 3.0, 0.0)
    assert s.update(c(5, 6, 5, 5, 0, at(1, 1))) == (1.0, 0.0, 0.0)


def test_overnight_examples():
    day1, day2 = [c(99, 101, 98, 100, 0, at(0, 15))], [c(102, 103, 100, 101, 0, at(1, 9)), c(101, 104, 101, 103, 0, at(1, 10))]
    g, r = q.OvernightGap(), q.OvernightIntradayReturn()
    assert [g.update(x) for x in day1 + day2] == [None, 102 / 100 - 1, 102 / 100 - 1]
    assert [r.update(x) for x in day1 + day2] == [None, (102 / 100 - 1, 101 / 102 - 1), (102 / 100 - 1, 103 / 102 - 1)]
    # A previous close of 0 gives a gap of 0.
    g = q.OvernightGap()
    g.update(c(0, 0, 0, 0, 0, at(0)))
    assert g.update(c(5, 5, 5, 5, 0, at(1))) == 0.0
    # One local date only: nothing.
    g = q.OvernightGap()
    assert [g.update(c(1, 2, 1, 2, 0, at(4, h))) for h in range(5)] == [None] * 5
    # Going back a date is a new session measured against the close before it.
    g = q.OvernightGap()
    g.update(c(10, 10, 10, 10, 0, at(2)))
    assert g.update(c(12, 12, 12, 12, 0, at(1))) == 12 / 10 - 1


def test_overnight_offset_and_reset():
    # UTC+1: 23:30 UTC is already the next local date.
    g = q.OvernightGap(60)
    g.update(c(10, 10, 10, 10, 0, at(0, 12)))
    assert g.update(c(11, 11, 11, 11, 0, at(0, 23, 30))) == 11 / 10 - 1
    r = q.OvernightIntradayReturn()
    r.update(c(10, 10, 10, 10, 0, at(0)))
    r.reset()
    assert r.update(c(11, 11, 11, 11, 0, at(1))) is None
    assert r.is_ready() is False
    assert r.update(c(12, 12, 12, 12, 0, at(2))) == (12 / 11 - 1, 0.0)


def test_seasonal_z_score_examples():
    s = q.SeasonalZScore()
    first = c(100, 100, 100, 100, 0, at(0, 9))
    hour10 = [c(p, p, p, p, 0, at(d, 10)) for d, p in ((1, 101), (2, 103), (3, 102))]
    assert [s.update(x) for x in [first] + hour10][:3] == [None, None, None]
    r = [101 / 100 - 1, 103 / 101 - 1, 102 / 103 - 1]
    mean = (r[0] + r[1]) / 2
    sd = math.sqrt(((r[0] - mean) ** 2 + (r[1] - mean) ** 2) / 1)
    s2 = q.SeasonalZScore()
    outs = [s2.update(x) for x in [first] + hour10]
    assert outs[3] == pytest.approx((r[2] - mean) / sd, rel=1e-12)
    # A fresh hour after that still gives None, while is_ready stays True.
    assert s2.update(c(102, 102, 102, 102, 0, at(4, 11))) is None
    assert s2.is_ready() is True
    # Two equal returns: variance 0, the third return scores 0.0.
    s3 = q.SeasonalZScore()
    xs = [c(p, p, p, p, 0, at(d, 10)) for d, p in ((0, 100), (1, 110), (2, 121), (3, 500))]
    assert [s3.update(x) for x in xs][-1] == 0.0
    # UTC-1: 00:30 UTC is hour 23.
    s4 = q.SeasonalZScore(-60)
    xs = [c(100, 100, 100, 100, 0, at(0, 0, 30))] + [c(p, p, p, p, 0, at(d, 0, 30)) for d, p in ((1, 101), (2, 99), (3, 100))]
    assert s4.update(xs[0]) is None
    assert [s4.update(x) for x in xs[1:]][-1] is not None
    assert [q.SeasonalZScore(0).update(x) for x in xs[1:]] == [None] * 3


SESSION_ROWS = [r for r in all_rows() if r.cls in (q.TurnOfMonth, q.SeasonalZScore, q.OvernightGap,
                                                   q.OvernightIntradayReturn, q.AverageDailyRange)]


@pytest.mark.parametrize("price", [1e300, 1e-300, 5e-324])
@pytest.mark.parametrize("row", SESSION_ROWS, ids=lambda r: r.id)
def test_session_measures_stay_finite_after_a_tiny_or_huge_print(row, price):
    """One candle printed at a tiny or huge price (its volume as it was) may
    leave a measure that keeps its returns for good far off, never infinite
    or NaN where the clean run is finite; update and batch agree bit for bit."""
    xs = inputs(row)
    clean = update_rows(row.make(), xs, row)[-1]
    for at in (30, len(xs) // 2):
        bad = list(xs)
        bad[at] = (price,) * 4 + tuple(xs[at][4:])
        got = update_rows(row.make(), bad, row)
        assert all(same(g, b) for g, b in zip(got, batch_rows(row.make().batch(*column_data(row, bad)))))
        cells = lambda v: [] if v is None else [v] if isinstance(v, float) else list(v)
        stuck = [k for k, (g, w) in enumerate(zip(cells(got[-1]), cells(clean)))
                 if math.isfinite(w) and not math.isfinite(g)]
        assert stuck == [], (at, stuck)


@pytest.mark.parametrize("closes", [
    [100.0, 1e-300, 100.0, 101.0, 102.5, 101.0, 99.0],  # a return of 1e302, whose square overflows
    [100.0, 101.0, 1e300, 100.0, 101.0, 99.0],
    [100.0, 101.0, 100.0, 5e-324, 100.0, 99.0, 101.0],  # a return beyond the range: the largest double
])
def test_seasonal_z_score_of_an_hour_beyond_the_square_range(closes):
    """An hour whose returns' squares overflow still scores against their
    deviation, which is a double: as exact arithmetic gives it (1e-12), not 0
    against an infinite variance."""
    s = q.SeasonalZScore()
    got = [s.update(c(x, x, x, x, 0, at(d, 10))) for d, x in enumerate(closes)]
    rs = [min(Fraction(b) / Fraction(a) - 1, Fraction(sys.float_info.max)) for a, b in zip(closes, closes[1:])]
    for k in range(2, len(rs)):
        earlier = rs[:k]
        mean = sum(earlier) / k
        var = sum((r - mean) ** 2 for r in earlier) / (k - 1)
        z2 = (rs[k] - mean) ** 2 / var
        size = math.sqrt(float(z2)) if z2 < Fraction(10) ** 300 else math.inf  # the print's own row may score beyond
        want = math.copysign(size, rs[k] - mean)
        assert got[k + 1] == pytest.approx(want, rel=1e-12, abs=1e-300), k


def test_turn_of_month_counted_days():
    """Defaults count days 1, 2, 3 and the month's last: 31 January and
    28 February 2023, 29 (not 28) February 2024."""
    def counted(y, m, d, n_first=3, n_last=1):
        obj = q.TurnOfMonth(n_first, n_last)
        when = dt.date(y, m, d)
        before, after = when - dt.timedelta(days=1), when + dt.timedelta(days=1)
        obj.update(c(100, 100, 100, 100, 0, stamp(before.year, before.month, before.day)))
        obj.update(c(110, 110, 110, 110, 0, stamp(y, m, d)))
        return obj.update(c(1, 1, 1, 1, 0, stamp(after.year, after.month, after.day)))

    yes = [(2023, 1, 1), (2023, 1, 2), (2023, 1, 3), (2023, 1, 31), (2023, 2, 28), (2024, 2, 29)]
    no = [(2023, 1, 4), (2023, 1, 30), (2024, 2, 28), (2023, 2, 27)]
    for y, m, d in yes:
        assert counted(y, m, d) == pytest.approx(0.1), (y, m, d)
    for y, m, d in no:
        assert counted(y, m, d) is None, (y, m, d)
    assert counted(2023, 1, 15, 0, 31) == pytest.approx(0.1)  # n_last 31 counts every day
    assert counted(2023, 1, 1, 0, 1) is None  # n_first 0: only the last day
    assert counted(2023, 1, 31, 0, 1) == pytest.approx(0.1)


def test_turn_of_month_example():
    t = q.TurnOfMonth()
    xs = [c(100, 100, 100, 100, 0, stamp(2023, 1, 31)), c(101, 101, 101, 101, 0, stamp(2023, 2, 1)),
          c(90, 90, 90, 90, 0, stamp(2023, 2, 2))]
    assert [t.update(x) for x in xs] == [None, None, 101 / 100 - 1]
    # Only the last close of a date enters its return.
    t = q.TurnOfMonth()
    xs = [c(100, 100, 100, 100, 0, stamp(2023, 1, 31, 10)), c(200, 200, 200, 200, 0, stamp(2023, 2, 1, 10)),
          c(102, 102, 102, 102, 0, stamp(2023, 2, 1, 11)), c(1, 1, 1, 1, 0, stamp(2023, 2, 2))]
    assert [t.update(x) for x in xs][-1] == 102 / 100 - 1


@pytest.mark.parametrize("period, ranges, want", [
    (1, [4, 6, 8], [4.0, 6.0, 8.0]),
    (2, [4, 6, 8], [4.0, 5.0, 7.0]),
    (3, [1, 2, 3, 4], [1.0, 1.5, 2.0, 3.0]),
])
def test_average_daily_range_windows(period, ranges, want):
    a = q.AverageDailyRange(period)
    outs = [a.update(c(0, r, 0, 0, 0, at(d))) for d, r in enumerate(ranges + [0])]
    assert outs == [None] + want


def test_average_daily_range_examples():
    a = q.AverageDailyRange()
    xs = [c(10, 10, 8, 10, 0, at(0, 1)), c(10, 12, 9, 10, 0, at(0, 2)), c(50, 60, 40, 50, 0, at(1))]
    assert [a.update(x) for x in xs] == [None, None, 4.0]
    # An earlier date finishes the open day; back on the first date finishes that one.
    a = q.AverageDailyRange(3)
    xs = [c(0, 2, 0, 0, 0, at(5)), c(0, 4, 0, 0, 0, at(4)), c(0, 6, 0, 0, 0, at(5))]
    assert [a.update(x) for x in xs] == [None, 2.0, 3.0]
    # UTC+1: 22:30 and 23:30 UTC fall on two local dates.
    a = q.AverageDailyRange(2, 60)
    assert [a.update(x) for x in (c(0, 3, 0, 0, 0, at(0, 22, 30)), c(0, 1, 0, 0, 0, at(0, 23, 30)))] == [None, 3.0]
    a.reset()
    assert a.update(c(0, 1, 0, 0, 0, at(9))) is None and a.is_ready() is False


def test_dict_candles_without_timestamp():
    """No "timestamp" key: 1970-01-01 under offset 0, 1969-12-31 under a negative one;
    after the first candle no new session ever starts."""
    g = q.OvernightGap()
    bar = {"open": 1.0, "high": 2.0, "low": 1.0, "close": 2.0, "volume": 0.0}
    assert [g.update(bar) for _ in range(3)] == [None] * 3
    a = q.AverageDailyRange(1, -1)
    a.update({**bar, "timestamp": 0})  # 1969-12-31 locally
    a.update(bar)
    assert a.update({**bar, "timestamp": MIN - 1}) is None  # still 1969-12-31 23:59 locally
    assert a.update({**bar, "timestamp": MIN}) == 1.0


def test_timestamps_before_the_epoch():
    """-1 ms is 1969-12-31 23:59:59: a new date against 0 and hour 23 (block 2)."""
    s = q.SessionRange()
    s.update(c(1, 2, 1, 1, 0, 0))
    assert s.update(c(1, 3, 1, 1, 0, -1)) == (0.0, 0.0, 2.0)
    a = q.AverageDailyRange(1)
    xs = [c(0, 5, 0, 0, 0, -DAY), c(0, 1, 0, 0, 0, -1), c(0, 1, 0, 0, 0, 0)]
    assert [a.update(x) for x in xs] == [None, None, 5.0]


def test_reset_opens_a_session_on_the_same_date():
    v = q.SessionVwap()
    v.update(c(10, 10, 10, 10, 5, at(1, 1)))
    v.reset()
    assert v.is_ready() is False
    assert v.update(c(20, 20, 20, 20, 1, at(1, 2))) == 20.0
    h = q.SessionHighLow()
    h.update(c(10, 50, 1, 10, 0, at(1, 1)))
    h.reset()
    assert h.update(c(10, 11, 9, 10, 0, at(1, 2))) == (11.0, 9.0)


# ---------------------------------------------------------------- the timestamped batch


ALL = [q.SessionVwap, q.SessionHighLow, q.SessionRange, q.OvernightGap, q.OvernightIntradayReturn,
       q.SeasonalZScore, q.TurnOfMonth, q.AverageDailyRange]


@pytest.mark.parametrize("cls", ALL)
def test_invalid_sixth_row_applies_nothing(cls):
    xs = session_candles(40, seed=4)
    obj, twin = cls(), cls()
    obj.batch(*columns(xs[:10]))
    twin.batch(*columns(xs[:10]))
    cols = columns(xs[10:30])
    cols[2][5] = cols[1][5] + 1.0  # low above high in the sixth row
    with pytest.raises(ValueError) as info:
        obj.batch(*cols)
    assert str(info.value) == "invalid candle: high must be >= low"
    assert_rows([obj.update(x) for x in xs[10:]], [twin.update(x) for x in xs[10:]])


@pytest.mark.parametrize("cls", ALL)
def test_length_is_checked_before_rows(cls):
    cols = columns(candles(6))
    cols[2][1] = math.nan
    cols[5] = cols[5][:-1]
    with pytest.raises(ValueError) as info:
        cls().batch(*cols)
    assert str(info.value) == "open, high, low, close, volume, timestamp must be equal length"


def test_timestamp_column_forms():
    """Integer buffers of every width and any sequence of ints give the same
    rows; floats and out-of-range values fail with the note naming the column."""
    xs = session_candles(50, seed=6)
    cols = columns(xs)
    want = q.SessionRange(-90).batch(*cols)
    np = pytest.importorskip("numpy")
    for ts in (array.array("q", cols[5]), np.array(cols[5], dtype=np.int64), tuple(cols[5]),
               np.array(cols[5], dtype=np.uint64)):
        assert_rows(q.SessionRange(-90).batch(*cols[:5], ts), want)
    small = [x // DAY for x in cols[5]]  # day numbers fit in 4 bytes; read as ms they are all 1970-01-01
    one = q.OvernightGap().batch(*cols[:5], array.array("i", small))
    assert all(math.isnan(v) for v in one)
    for bad, exc in (([1.0] * 50, TypeError), (array.array("d", [1.0] * 50), TypeError), ([2**63] * 50, OverflowError),
                     (np.array([2**63] * 50, dtype=np.uint64), OverflowError), ("x" * 50, TypeError)):
        obj = q.SessionVwap()
        with pytest.raises(exc) as info:
            obj.batch(*cols[:5], bad)
        assert info.value.__notes__ == ["while processing 'timestamp'"]
        assert obj.is_ready() is False


@pytest.mark.parametrize("high, low", [(1.7e308, 0.0), (1e308, -1e308), (-1e300, -1.7e308)])
def test_average_daily_range_finite_again_after_huge_days(high, low):
    """Two huge days overflow the range sum (or are infinite ranges themselves);
    once both have left the window of 3 days the mean is finite again, and
    batch equals update."""
    days = [(10.0, 8.0)] * 5 + [(high, low)] * 2 + [(10.0 + d, 8.0) for d in range(8)]
    xs = [c(lo, h, lo, lo, 0, at(d, 12)) for d, (h, lo) in enumerate(days)]
    a = q.AverageDailyRange(3)
    outs = [a.update(x) for x in xs]
    assert not math.isfinite(outs[7])
    # From the candle of day 10 on the window holds ordinary days only. (What a
    # huge but finite range leaves behind in a sum that stayed finite, its
    # rounding, is kept: only a non-finite sum is re-summed.)
    assert all(math.isfinite(v) for v in outs[10:])
    if high - low == math.inf:
        assert outs[10:] == [3.0 + k for k in range(5)]  # ranges 2 + k, 3 + k, 4 + k
    assert_rows(q.AverageDailyRange(3).batch(*columns(xs)), outs)


def test_large_timestamp_columns_read_in_place_or_copied_alike():
    """Long int64 columns are read in place; other forms of the same stamps
    (a list, a strided view, another byte order or width) give the same rows."""
    np = pytest.importorskip("numpy")
    xs = session_candles(20_000, seed=8)
    cols = columns(xs)
    want = q.SessionRange(45).batch(*cols)
    ts = np.array(cols[5], dtype=np.int64)
    doubled = np.repeat(ts, 2)[::2]  # the same stamps, not contiguous
    for stamps in (ts, array.array("q", cols[5]), array.array("l", cols[5]), doubled, ts.astype(">i8"),
                   ts.astype(np.uint64)):
        assert_rows(q.SessionRange(45).batch(*cols[:5], stamps), want)
    # The array cannot be resized while a batch holds it, and is free again after.
    stamps = array.array("q", cols[5])
    q.SessionRange().batch(*cols[:5], stamps)
    stamps.append(0)
    assert len(stamps) == 20_001
