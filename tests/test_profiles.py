"""Time and price profiles: plain-Python references (datetime's calendar for the
time buckets, histograms rebuilt from the window), the worked examples, the
tie and edge rules, and the sizes that cannot be reserved."""

import datetime as dt
import math
from fractions import Fraction
import sys

import pytest

import quorix as q
from contract import (all_rows, assert_rows, batch_rows, candles, column_data, flat_row, inputs, same, session_candles,
                      update_rows)

DAY = 86_400_000
HOUR = 3_600_000
MIN = 60_000
EPOCH = dt.datetime(1970, 1, 1)
INF = math.inf
MAX = sys.float_info.max


def c(h, lo, cl=None, v=1.0, t=0, o=None):
    cl = h / 2 + lo / 2 if cl is None else cl
    return (float(cl if o is None else o), float(h), float(lo), float(cl), float(v), t)


def local(t, offset):
    return EPOCH + dt.timedelta(milliseconds=t - t % 1000) + dt.timedelta(minutes=offset)


def ratio(p, x):
    return 0.0 if p == 0.0 else x / p - 1.0


# ---------------------------------------------------------------- time profiles


def time_bucket(t, offset, buckets):
    d = local(t, offset)
    return min(buckets - 1, (d.hour * 60 + d.minute) * buckets // 1440)


def ref_time_profiles(kind, xs, buckets=24, offset=0):
    """Every update's profile, rebuilt from the returns (or volumes) filed so far."""
    k = 7 if kind == "week" else buckets
    filed = [[] for _ in range(k)]
    prev, out = None, []
    for x in xs:
        cl, v, t = x[3], x[4], x[5]
        key = local(t, offset).weekday() if kind == "week" else time_bucket(t, offset, buckets)
        if kind == "volume":
            filed[key].append(v)
        else:
            if prev is None:
                prev = cl
                out.append(None)
                continue
            filed[key].append(ratio(prev, cl))
            prev = cl
        row = []
        for vals in filed:
            if kind == "vol":
                # Welford, each operation rounded on its own.
                n, mean, m2 = 0, 0.0, 0.0
                for r in vals:
                    n += 1
                    d = r - mean
                    mean = d / n + mean
                    m2 = d * (r - mean) + m2
                row.append(math.sqrt(m2 / (n - 1)) if n >= 2 else 0.0)
            else:
                s = 0.0
                for r in vals:
                    s = r + s
                row.append(s / len(vals) if vals else 0.0)
        out.append(tuple(row))
    return out


TIME_CLASSES = [("day", q.TimeOfDayReturnProfile), ("vol", q.IntradayVolatilityProfile),
                ("volume", q.VolumeByTimeProfile)]


@pytest.mark.parametrize("kind,cls", TIME_CLASSES)
@pytest.mark.parametrize("buckets,offset", [(24, 0), (1, 0), (7, -300), (1440, 90), (2880, 0), (5, 1500)])
def test_time_profiles_against_reference(kind, cls, buckets, offset):
    xs = session_candles(300, seed=buckets + offset)
    want = ref_time_profiles(kind, xs, buckets, offset)
    o = cls(buckets, offset)
    got = [flat_row(o.update(x)) for x in xs]
    assert_rows(got, want)


@pytest.mark.parametrize("offset", [0, -300, 1500, 2**31 - 1, -(2**31)])
def test_day_of_week_against_reference(offset):
    xs = session_candles(300, seed=3)
    if abs(offset) > 10**6:  # beyond datetime's range: only shapes and the batch
        o = q.DayOfWeekProfile(offset)
        assert_rows(q.DayOfWeekProfile(offset).batch(*zip(*xs)), [flat_row(o.update(x)) for x in xs])
        return
    want = ref_time_profiles("week", xs, offset=offset)
    o = q.DayOfWeekProfile(offset)
    assert_rows([flat_row(o.update(x)) for x in xs], want)


def test_time_bucket_and_weekday_cases():
    day = 10  # 1970-01-11, a Sunday
    o = q.TimeOfDayReturnProfile(24)
    o.update(c(1, 1, t=0))
    assert list(o.update(c(2, 2, t=day * DAY + 13 * HOUR + 59 * MIN))) == [0.0] * 13 + [1.0] + [0.0] * 10
    assert o.update(c(3, 3, t=day * DAY + 14 * HOUR))[14] == 0.5
    # Timestamp -1 ms: 23:59:59.999 on Wednesday 1969-12-31.
    for buckets in (24, 7, 1440, 1000):
        o = q.TimeOfDayReturnProfile(buckets)
        o.update(c(1, 1, t=0))
        row = o.update(c(2, 2, t=-1))
        assert row[1439 * buckets // 1440] == 1.0 and sum(row) == 1.0
    w = q.DayOfWeekProfile()
    w.update(c(1, 1, t=0))
    assert list(w.update(c(2, 2, t=-1))) == [0, 0, 1.0, 0, 0, 0, 0]
    # Offset 120 moves Sunday 23:30 UTC to Monday 01:30.
    t = day * DAY + 23 * HOUR + 30 * MIN
    o, w = q.TimeOfDayReturnProfile(24, 120), q.DayOfWeekProfile(120)
    for x in (c(1, 1, t=t), c(2, 2, t=t)):
        a, b = o.update(x), w.update(x)
    assert a[1] == 1.0 and b[0] == 1.0
    # A dict candle without a timestamp: bucket 0, Thursday; offset -60 is 23:00.
    d = {"open": 1.0, "high": 1.0, "low": 1.0, "close": 1.0, "volume": 0.0}
    for cls, args, index in ((q.VolumeByTimeProfile, (24,), 0), (q.VolumeByTimeProfile, (24, -60), 23)):
        row = cls(*args).update(dict(d, volume=5.0))
        assert row[index] == 5.0 and sum(row) == 5.0
    w = q.DayOfWeekProfile()
    w.update(d)
    assert w.update(dict(d, high=2.0, close=1.5))[3] == 0.5


def test_time_profile_rules():
    # First candle: None (a NaN row in batch); a zero previous close files 0.0.
    o = q.TimeOfDayReturnProfile(1)
    assert o.update(c(1, 0, 0.0)) is None and not o.is_ready()
    assert list(o.update(c(2, 1, 2.0))) == [0.0] and o.is_ready()
    assert list(o.update(c(3, 1, 3.0))) == [0.25]  # mean of 0.0 and 0.5
    o.reset()
    assert o.update(c(3, 1, 3.0)) is None and not o.is_ready()
    m = q.TimeOfDayReturnProfile(3).batch([1, 1], [1, 2], [1, 1], [1.0, 2.0], [0, 0], [0, 0])
    assert all(math.isnan(v) for v in m[0]) and list(m[1]) == [1.0, 0.0, 0.0]
    # Two returns in one bucket: |r1 - r2| / sqrt(2); equal returns give 0.
    v = q.IntradayVolatilityProfile(1)
    assert v.update(c(1, 1, 1.0)) is None and list(v.update(c(2, 2, 2.0))) == [0.0]
    assert v.update(c(2, 2, 2.0))[0] == pytest.approx(1.0 / math.sqrt(2), rel=1e-15)
    e = q.IntradayVolatilityProfile(1)
    for cl in (1.0, 2.0, 4.0, 8.0):
        last = e.update(c(cl, cl, cl))
    assert list(last) == [0.0]
    # VolumeByTimeProfile: a profile from the first candle; a zero volume lowers the mean.
    vb = q.VolumeByTimeProfile(2)
    assert list(vb.update(c(1, 1, v=6.0))) == [6.0, 0.0] and vb.is_ready()
    assert list(vb.update(c(1, 1, v=0.0))) == [3.0, 0.0]
    m = q.VolumeByTimeProfile(2).batch([1], [1], [1], [1], [4.0], [0])
    assert list(m[0]) == [4.0, 0.0]
    # A quotient beyond the double range is filed as the largest finite
    # double, and so is a sum of such returns: the bucket stays a number.
    o = q.TimeOfDayReturnProfile(1)
    o.update(c(1e-300, 1e-300))
    assert o.update(c(1e300, 1e300))[0] == MAX
    o.update(c(1e-300, 1e-300))
    assert o.update(c(1e300, 1e300))[0] == MAX / 3.0  # MAX, -1, MAX: their sum held at MAX


PRINT_ROWS = [r for r in all_rows() if r.cls in (q.TimeOfDayReturnProfile, q.DayOfWeekProfile,
                                                 q.IntradayVolatilityProfile, q.VolumeByTimeProfile)]


def printed(xs, at, price):
    """xs with the candle at `at` printed at `price` (all four prices; its
    volume and timestamp as they were)."""
    out = list(xs)
    out[at] = (price,) * 4 + tuple(xs[at][4:])
    return out


@pytest.mark.parametrize("price", [1e300, 1e-300, 5e-324])
@pytest.mark.parametrize("row", PRINT_ROWS, ids=lambda r: r.id)
def test_profiles_stay_finite_after_a_tiny_or_huge_print(row, price):
    """A bucket keeps its returns for good, so one finite positive print may
    leave it far off, but never infinite or NaN where the clean run is finite;
    update and batch agree bit for bit."""
    xs = inputs(row)
    clean = update_rows(row.make(), xs, row)[-1]
    for at in (30, len(xs) // 2):
        bad = printed(xs, at, price)
        got = update_rows(row.make(), bad, row)
        assert all(same(g, b) for g, b in zip(got, batch_rows(row.make().batch(*column_data(row, bad)))))
        stuck = [k for k, (g, w) in enumerate(zip(got[-1], clean)) if math.isfinite(w) and not math.isfinite(g)]
        assert stuck == [], (at, stuck)


def exact_sample_deviation(closes):
    """The sample deviation of the simple returns of `closes`, in exact
    arithmetic (rounded once at the end, through a scale that keeps the
    square within the double range)."""
    rs = [Fraction(b) / Fraction(a) - 1 for a, b in zip(closes, closes[1:])]
    mean = sum(rs) / len(rs)
    var = sum((r - mean) ** 2 for r in rs) / (len(rs) - 1)
    if var < Fraction(10) ** 300:
        return math.sqrt(float(var))
    return math.sqrt(float(var / Fraction(10) ** 600)) * 1e300


@pytest.mark.parametrize("closes", [
    [100.0, 1e-300, 100.0, 101.0, 102.5, 101.0],  # a return of 1e302: its square overflows
    [100.0, 1e300, 100.0, 101.0, 99.0],  # 1e298
    [1e-300, 100.0, 1e-300, 100.0],  # two of them
    [100.0, 101.0, 100.5, 1e-300, 100.0, 100.2, 99.9, 100.1],
])
def test_intraday_volatility_of_a_bucket_beyond_the_square_range(closes):
    """The deviation of returns whose squares overflow is still a double: the
    bucket reads it (1e-12 relative), not infinity, and keeps reading it."""
    v = q.IntradayVolatilityProfile(1)
    rows = [v.update(c(x, x, x)) for x in closes]
    for k in range(2, len(closes)):
        want = exact_sample_deviation(closes[: k + 1])
        assert rows[k][0] == pytest.approx(want, rel=1e-12), k


def test_time_profile_batch_rows_and_state():
    xs = session_candles(50)
    cols = [list(col) for col in zip(*xs)]
    o = q.IntradayVolatilityProfile(24)
    o.batch(*cols)
    bad = [list(col) for col in cols]
    bad[2][30] = bad[1][30] + 1.0  # low above high
    with pytest.raises(ValueError, match="^invalid candle: high must be >= low$"):
        o.batch(*bad)
    with pytest.raises(ValueError, match="timestamp must be equal length$"):
        o.batch(*cols[:5], cols[5][:-1])
    twin = q.IntradayVolatilityProfile(24)
    for x in xs:
        twin.update(x)
    assert_rows([flat_row(o.update(x)) for x in xs], [flat_row(twin.update(x)) for x in xs])
    assert q.TimeOfDayReturnProfile(3).batch([], [], [], [], [], []).shape == (0, 3)


# ---------------------------------------------------------------- price profiles


def bin_index(p, lo, width, n):
    qv = (p - lo) / width
    if math.isnan(qv):
        return 0
    f = math.floor(qv) if math.isfinite(qv) else qv
    return int(min(max(f, 0.0), float(n - 1)))


def ref_range(win):
    return min(b[2] for b in win), max(b[1] for b in win)


def ref_volume_bins(win, lo, hi, n):
    bins = [0.0] * n
    width = (hi - lo) / n
    for _, h, low, _, v, _ in win:
        if v == 0.0:
            continue
        a, b = bin_index(low, lo, width, n), bin_index(h, lo, width, n)
        share = v / (b - a + 1)
        for k in range(a, b + 1):
            bins[k] = bins[k] + share
    return bins


def ref_tpo_bins(win, lo, hi, n):
    bins = [0.0] * n
    width = (hi - lo) / n
    for _, h, low, _, _, _ in win:
        for k in range(bin_index(low, lo, width, n), bin_index(h, lo, width, n) + 1):
            bins[k] += 1.0
    return bins


def poc(bins):
    best = 0
    for k, v in enumerate(bins):
        if v > bins[best]:
            best = k
    return best


def windows(xs, period):
    for i in range(len(xs)):
        yield None if i + 1 < period else xs[i + 1 - period:i + 1]


def ref_price_profile(xs, period, n, tpo):
    out = []
    for win in windows(xs, period):
        if win is None:
            out.append(None)
            continue
        lo, hi = ref_range(win)
        if hi - lo <= 0:
            total = -0.0
            for x in win:
                total = total + x[4]
            out.append((lo, lo, float(period) if tpo else total) + (0.0,) * (n - 1))
        else:
            bins = (ref_tpo_bins if tpo else ref_volume_bins)(win, lo, hi, n)
            out.append((lo, hi, *bins))
    return out


def ref_value_area(xs, period, n, pct, edges):
    out = []
    for win in windows(xs, period):
        if win is None:
            out.append(None)
            continue
        lo, hi = ref_range(win)
        if hi - lo <= 0:
            out.append((lo, lo, lo))
            continue
        bins = ref_volume_bins(win, lo, hi, n)
        width = (hi - lo) / n
        total = -0.0
        for b in bins:
            total = total + b
        p = poc(bins)
        low = up = p
        area, target = bins[p], total * pct
        while area < target:
            if low == 0 and up == n - 1:
                break
            above = bins[up + 1] if up + 1 < n else -INF
            below = bins[low - 1] if low > 0 else -INF
            if above >= below:
                up += 1
                area = area + bins[up]
            else:
                low -= 1
                area = area + bins[low]
        centre = lambda k: lo + width * (k + 0.5)  # noqa: E731
        if edges:
            out.append((centre(p), lo + width * (up + 1), lo + width * low))
        else:
            out.append((centre(p), centre(up), centre(low)))
    return out


def ref_features(xs, period, n, kind):
    out = []
    for win in windows(xs, period):
        if win is None:
            out.append(None)
            continue
        lo, hi = ref_range(win)
        flat = hi - lo <= 0
        width = (hi - lo) / n
        if kind == "single":
            out.append(0.0 if flat else float(sum(1 for v in ref_tpo_bins(win, lo, hi, n) if v == 1.0)))
        elif kind == "shape":
            g = 0 if flat else poc(ref_volume_bins(win, lo, hi, n))
            t = n // 3
            out.append(1.0 if g >= n - t else (-1.0 if g < t else 0.0))
        else:
            if flat:
                out.append((lo, lo))
                continue
            bins = ref_volume_bins(win, lo, hi, n)
            h = poc(bins)
            pos = [k for k, v in enumerate(bins) if v > 0.0]
            low = min(pos, key=lambda k: (bins[k], k)) if pos else h
            out.append((lo + width * (h + 0.5), lo + width * (low + 0.5)))
    return out


def ref_naked_poc(xs, session_len, n):
    block, naked, done, out = [], [], False, []
    for x in xs:
        _, h, low, cl, _, _ = x
        naked = [v for v in naked if not (low <= v <= h)]
        block.append(x)
        if len(block) == session_len:
            lo, hi = ref_range(block)
            if hi - lo <= 0:
                naked.append(lo)
            else:
                naked.append(lo + (hi - lo) / n * (poc(ref_volume_bins(block, lo, hi, n)) + 0.5))
            block, done = [], True
        if not done:
            out.append(None)
        elif not naked:
            out.append(cl)
        else:
            out.append(min(naked, key=lambda v: abs(v - cl)))  # min keeps the first of equals
    return out


def price_inputs(seed):
    """Candles with flat stretches, zero volumes and repeated prices."""
    xs = candles(240, seed)
    out = []
    for i, x in enumerate(xs):
        o, h, low, cl, v, t = x
        if 60 <= i < 90:  # a flat stretch
            o = h = low = cl = 100.0
        if i % 7 == 0:
            v = 0.0
        if i % 11 == 0:
            h, low, cl, o = round(h), round(low) if round(low) <= low else low, round(h), round(h)
        out.append((o, h, low, cl, v, t))
    return out


@pytest.mark.parametrize("period,n", [(1, 1), (1, 5), (5, 1), (6, 7), (20, 50), (40, 3)])
def test_price_profiles_against_reference(period, n):
    xs = price_inputs(period * 10 + n)
    for cls, tpo in ((q.VolumeProfile, False), (q.TpoProfile, True)):
        assert_rows([flat_row(o) for o in map(cls(period, n).update, xs)], ref_price_profile(xs, period, n, tpo))
    for cls, edges in ((q.ValueArea, True), (q.CompositeProfile, False)):
        for pct in (0.7, 1.0, 0.3, 5e-324):
            assert_rows(list(map(cls(period, n, pct).update, xs)), ref_value_area(xs, period, n, pct, edges))
    assert_rows(list(map(q.SinglePrints(period, n).update, xs)), ref_features(xs, period, n, "single"))
    assert_rows(list(map(q.HighLowVolumeNodes(period, n).update, xs)), ref_features(xs, period, n, "nodes"))
    if n >= 3:
        assert_rows(list(map(q.ProfileShape(period, n).update, xs)), ref_features(xs, period, n, "shape"))
    for session_len in (period, period + 2):
        assert_rows(list(map(q.NakedPoc(session_len, n).update, xs)), ref_naked_poc(xs, session_len, n))


def test_spreading_worked_rule():
    # lo 100, hi 110, 10 bins: (101.5, 104.2, volume 8) adds 2 to bins 1 to 4;
    # a candle at 110 puts its whole volume in bin 9.
    o = q.VolumeProfile(3, 10)
    o.update(c(100, 100, v=0.0))
    o.update(c(104.2, 101.5, v=8.0))
    lo, hi, bins = o.update(c(110, 110, v=5.0))
    assert (lo, hi, list(bins)) == (100.0, 110.0, [0, 2, 2, 2, 2, 0, 0, 0, 0, 5.0])


def test_flat_and_extreme_windows():
    # A flat window: all the volume (TPO: the window length) in bin 0.
    o = q.VolumeProfile(3, 4)
    lo, hi, bins = [o.update(c(5, 5, v=v)) for v in (1.0, 0.0, 2.5)][-1]
    assert (lo, hi, list(bins)) == (5.0, 5.0, [3.5, 0, 0, 0])
    t = q.TpoProfile(3, 2)
    assert list([t.update(c(5, 5)) for _ in range(3)][-1][2]) == [3.0, 0.0]
    flat = [c(5, 5, v=1.0)] * 3
    for cls, want in ((q.ValueArea, (5.0, 5.0, 5.0)), (q.CompositeProfile, (5.0, 5.0, 5.0)),
                      (q.HighLowVolumeNodes, (5.0, 5.0)), (q.SinglePrints, 0.0), (q.ProfileShape, -1.0),
                      (q.NakedPoc, 5.0)):
        o = cls(3, 4)
        assert [o.update(x) for x in flat][-1] == want, cls
    # A range whose width overflows: every candle in bin 0.
    o = q.VolumeProfile(2, 3)
    lo, hi, bins = [o.update(x) for x in (c(1e308, 1e308), c(-1e308, -1e308))][-1]
    assert list(bins) == [2.0, 0.0, 0.0]
    # Zero volumes over a range that is not flat.
    zero = [c(1, 0, v=0.0), c(4, 2, v=0.0)]
    o, va, cp, hl, ps = q.VolumeProfile(2, 4), q.ValueArea(2, 4), q.CompositeProfile(2, 4), \
        q.HighLowVolumeNodes(2, 4), q.ProfileShape(2, 4)
    for x in zero:
        r = o.update(x), va.update(x), cp.update(x), hl.update(x), ps.update(x)
    assert list(r[0][2]) == [0.0] * 4
    assert r[1] == (0.5, 1.0, 0.0) and r[2] == (0.5, 0.5, 0.5) and r[3] == (0.5, 0.5) and r[4] == -1.0


def test_value_area_growth_and_ties():
    # Bins [1, 4, 4, 1] (lo 0, width 1) at 0.7: POC bin 1, the bin above first, area bins 1..2.
    xs = [c(0.5, 0.5, v=1.0), c(1.5, 1.5, v=4.0), c(2.5, 2.5, v=4.0), c(3.5, 3.5, v=1.0), c(4, 0, v=0.0)]
    for cls, want in ((q.ValueArea, (1.5, 3.0, 1.0)), (q.CompositeProfile, (1.5, 2.5, 1.5))):
        o = cls(5, 4)
        assert [o.update(x) for x in xs][-1] == want
    # At the top bin the growth continues downwards only.
    top = [c(0.5, 0.5, v=1.0), c(1.5, 1.5, v=2.0), c(3.5, 3.5, v=9.0), c(4, 0, v=0.0)]
    assert [q.CompositeProfile(4, 4, 0.99).update(x) for x in top][-1] is None
    o = q.CompositeProfile(4, 4, 0.99)
    assert [o.update(x) for x in top][-1] == (3.5, 3.5, 0.5)
    assert repr(q.ValueArea(value_area_pct=1.0)) == "ValueArea(period=20, bin_count=50, value_area_pct=1)"


def test_single_prints_worked_example():
    o = q.SinglePrints(2, 4)
    assert o.update(c(4, 0)) is None
    assert o.update(c(1, 0)) == 2.0
    assert list(q.SinglePrints(2, 4).batch([4, 1], [0, 0])) == [pytest.approx(math.nan, nan_ok=True), 2.0]


def test_profile_shape_thirds():
    for b, zones in ((24, [-1.0] * 8 + [0.0] * 8 + [1.0] * 8), (3, [-1.0, 0.0, 1.0]), (5, [-1, 0, 0, 0, 1])):
        for g, want in enumerate(zones):
            o = q.ProfileShape(2, b)
            o.update(c(b, 0, v=0.0))  # spans the range with no volume
            assert o.update(c(g + 0.5, g + 0.5, v=1.0)) == want, (b, g)


def test_high_low_volume_nodes_rules():
    # Volumes 3, 0, 1, 1 over four unit bins: hvn bin 0; lvn the first smallest positive (bin 2).
    xs = [c(0.5, 0.5, v=3.0), c(2.5, 2.5, v=1.0), c(3.5, 3.5, v=1.0), c(4, 0, v=0.0)]
    o = q.HighLowVolumeNodes(4, 4)
    assert [o.update(x) for x in xs][-1] == (0.5, 2.5)
    o = q.HighLowVolumeNodes(2, 4)
    o.update(c(4, 0, v=0.0))
    assert o.update(c(1.5, 1.5, v=2.0)) == (1.5, 1.5)


def test_naked_poc_rules():
    o = q.NakedPoc(3, 4)
    xs = [c(4, 0, v=0.0), c(1.5, 1.5, v=5.0), c(2, 1, 1.5, v=0.0)]
    assert [o.update(x) for x in xs] == [None, None, 1.5]  # the block's own candle keeps its level
    assert o.is_ready()
    assert o.update(c(9, 8, 8.5)) == 1.5  # untouched
    assert o.update(c(2, 1.5, 1.75)) == 1.75  # touched at its low edge: the close
    o.reset()
    assert not o.is_ready() and o.update(c(1, 1)) is None
    # Two levels equally near the close: the older one.
    o = q.NakedPoc(2, 1)
    assert [o.update(c(p, p)) for p in (10, 10, 14, 14)] == [None, 10.0, 10.0, 14.0]
    assert o.update(c(12.5, 11.5, 12.0)) == 10.0


def test_naked_poc_batch_open_is_close():
    o = q.NakedPoc(2, 3)
    with pytest.raises(ValueError, match="^invalid candle: high must be >= open and >= close$"):
        o.batch([2, 3], [1, 1], [1.5, 4], [1, 1])
    # The first row stayed applied: the block (2, 1), (3, 1) has its POC in bin 0 of 3.
    assert o.update(c(3, 1)) == 1.0 + 2.0 / 3.0 * 0.5


@pytest.mark.parametrize("cls,columns,bad,msg", [
    (q.VolumeProfile, 3, (1, 2, 1), "high must be >= low"),
    (q.TpoProfile, 2, (1, 2), "high must be >= low"),
    (q.ValueArea, 3, (2, 1, -1.0), "volume must be non-negative"),
    (q.SinglePrints, 2, (math.nan, 1), "open, high, low, close must all be finite"),
    (q.InitialBalance, 2, (1, 2), "high must be >= low"),
    (q.OpeningRange, 3, (2, 1, 3), "high must be >= open and >= close"),
    (q.OpeningRange, 3, (2, 1, 0.5), "low must be <= open and <= close"),
])
def test_batch_row_messages(cls, columns, bad, msg):
    o = cls(2) if cls in (q.OpeningRange, q.InitialBalance) else cls(2, 3)
    good = (3.0, 1.0, 2.0)[:columns] if columns != 2 else (3.0, 1.0)
    if columns == 3 and cls is not q.OpeningRange:
        good = (3.0, 1.0, 1.0)
    cols = [[g, b] for g, b in zip(good, bad)]
    with pytest.raises(ValueError, match=f"^invalid candle: {re_escape(msg)}$"):
        o.batch(*cols)


def re_escape(s):
    import re
    return re.escape(s)


# ---------------------------------------------------------------- opening range


def test_opening_range_worked_example():
    xs = [c(10, 8, 9), c(11, 9, 10.5), c(13, 12, 12.5)]
    o, b = q.OpeningRange(2), q.InitialBalance(2)
    assert not o.is_ready() and not o.is_locked()
    got = []
    for i, x in enumerate(xs):
        got.append((o.update(x), b.update(x)))
        assert o.is_locked() is (i >= 1) and b.is_locked() is (i >= 1) and o.is_ready()
    assert got == [((10, 8, 0), (10, 8)), ((11, 8, 1), (11, 8)), ((11, 8, 3), (11, 8))]
    assert list(map(tuple, q.OpeningRange(2).batch([10, 11, 13], [8, 9, 12], [9, 10.5, 12.5]))) == [g[0] for g in got]
    assert list(map(tuple, q.InitialBalance(2).batch([10, 11, 13], [8, 9, 12]))) == [g[1] for g in got]
    # Days do not matter; only reset starts a new range.
    o = q.OpeningRange(1)
    o.update(c(10, 8, t=0))
    assert o.is_locked() and o.update(c(20, 19, t=5 * DAY)) == (10, 8, 10.5)
    o.reset()
    assert not o.is_locked() and o.update(c(20, 19, 19.5)) == (20, 19, 0.0)
    # Near the largest double the midpoint stays finite.
    o = q.OpeningRange(1)
    assert o.update(c(1.6e308, 1.4e308, 1.5e308)) == (1.6e308, 1.4e308, 1.5e308 - (0.8e308 + 0.7e308))
    assert q.OpeningRange(1).batch([], [], []).shape == (0, 3)


# ---------------------------------------------------------------- sizes


@pytest.mark.parametrize("make", [
    lambda: q.VolumeProfile(2**62, 1), lambda: q.VolumeProfile(1, 2**62), lambda: q.VolumeProfile(1, 2**64 - 1),
    lambda: q.TpoProfile(2**64 - 1, 2), lambda: q.ValueArea(1, 2**62), lambda: q.CompositeProfile(2**62, 2),
    lambda: q.NakedPoc(2**62, 2), lambda: q.NakedPoc(1, 2**63), lambda: q.SinglePrints(1, 2**62),
    lambda: q.HighLowVolumeNodes(2**63, 1),
])
def test_unreservable_sizes_raise_memory_error(make):
    with pytest.raises(MemoryError):
        make()


def test_batch_width_is_bin_count_plus_two():
    o = q.TpoProfile(2, 5)
    m = o.batch([3, 4, 5], [1, 2, 3])
    assert m.shape == (3, 7)
    assert all(math.isnan(v) for v in m[0])
    assert list(m[1]) == [1.0, 4.0] + [1.0, 2.0, 2.0, 2.0, 1.0]  # bins 0..3 and 1..4 of width 0.6
