"""Channels and bands: the price channels, the sorted-window bands, the average
envelopes and the regression bands. Worked examples, plain-Python references
written from the rules, and the rules particular to each class."""

import math
import struct

import pytest

import quorix as q
from contract import as_rows, assert_rows, candles, noisy, prices, same, update_rows as updates, walk
from helpers import Sma, fma

NAN, INF = math.nan, math.inf


def hl(h, lo):
    """A candle of a high and a low only: open and close at the low."""
    return (lo, h, lo, lo, 0.0, 0)


def hlc(h, lo, c):
    """A candle opening at its close, volume and timestamp 0."""
    return (c, h, lo, c, 0.0, 0)


def midpoint(a, b):
    half = 8.988465674311579e307
    if all(-half <= v <= half for v in (a, b)):
        return (a + b) * 0.5
    return a * 0.5 + b * 0.5


def extremes(xs):
    """The largest and smallest of xs as a scan from the oldest with strict
    comparisons finds them."""
    hi, lo = -INF, INF
    for v in xs:
        if v > hi:
            hi = v
        if v < lo:
            lo = v
    return hi, lo


# ---------------------------------------------------------------- price channels


def donchian_ref(cs, n):
    out = []
    for i in range(len(cs)):
        if i + 1 < n:
            out.append(None)
            continue
        hh, _ = extremes([c[1] for c in cs[i + 1 - n : i + 1]])
        _, ll = extremes([c[2] for c in cs[i + 1 - n : i + 1]])
        out.append((hh, midpoint(hh, ll), ll))
    return out


def fractal_ref(cs, k):
    upper = lower = None
    out = []
    for i in range(len(cs)):
        if i < 2 * k:
            out.append(None)
            continue
        win = cs[i - 2 * k : i + 1]
        mid = win[k]
        others = win[:k] + win[k + 1 :]
        if all(c[1] < mid[1] for c in others):
            upper = mid[1]
        if all(c[2] > mid[2] for c in others):
            lower = mid[2]
        out.append(None if upper is None or lower is None else (upper, lower))
    return out


def hurst_ref(cs, n, mult):
    sma = Sma(n)
    out = []
    for i, c in enumerate(cs):
        s = sma.update(c[3])
        if s is None:
            out.append(None)
            continue
        hh, _ = extremes([x[1] for x in cs[i + 1 - n : i + 1]])
        _, ll = extremes([x[2] for x in cs[i + 1 - n : i + 1]])
        w = (hh - ll) * mult
        out.append((s + w, s, s - w))
    return out


CHANNEL_EXAMPLES = [
    (q.Donchian(3), [hl(10, 8), hl(12, 9), hl(11, 7), hl(9, 8)], [None, None, (12.0, 9.5, 7.0), (12.0, 9.5, 7.0)]),
    (q.Donchian(1), [hl(5, 2), hl(-1, -4)], [(5.0, 3.5, 2.0), (-1.0, -2.5, -4.0)]),
    # The halves are added when the sum would overflow.
    (q.Donchian(1), [hl(1.5e308, 1.4e308)], [(1.5e308, 1.45e308, 1.4e308)]),
    (q.Donchian(2), [hl(0.0, -0.0), hl(-0.0, -0.0)], [None, (0.0, 0.0, -0.0)]),
    # The middle candle is both an up and a down fractal.
    (q.FractalChaosBands(1), [hl(1, 0.5), hl(3, 0.4), hl(2, 1)], [None, None, (3.0, 0.4)]),
    # A tie cancels the up fractal: no bands until some up fractal confirms.
    (q.FractalChaosBands(1), [hl(3, 1), hl(3, 0.5), hl(2, 1), hl(4, 2), hl(1, 0.2)],
     [None, None, None, None, (4.0, 0.5)]),
    (q.HurstChannel(2, 0.5), [hlc(10, 8, 9), hlc(12, 9, 11)], [None, (12.0, 10.0, 8.0)]),
]


@pytest.mark.parametrize("obj, cs, want", CHANNEL_EXAMPLES)
def test_channel_examples(obj, cs, want):
    obj.reset()
    assert_rows(updates(obj, cs), want)


@pytest.mark.parametrize("make, ref", [
    (lambda: q.Donchian(1), lambda cs: donchian_ref(cs, 1)),
    (lambda: q.Donchian(5), lambda cs: donchian_ref(cs, 5)),
    (lambda: q.Donchian(20), lambda cs: donchian_ref(cs, 20)),
    (lambda: q.FractalChaosBands(1), lambda cs: fractal_ref(cs, 1)),
    (lambda: q.FractalChaosBands(2), lambda cs: fractal_ref(cs, 2)),
    (lambda: q.FractalChaosBands(4), lambda cs: fractal_ref(cs, 4)),
    (lambda: q.HurstChannel(1, 2.0), lambda cs: hurst_ref(cs, 1, 2.0)),
    (lambda: q.HurstChannel(10, 0.5), lambda cs: hurst_ref(cs, 10, 0.5)),
    (lambda: q.HurstChannel(3, 1.25), lambda cs: hurst_ref(cs, 3, 1.25)),
])
def test_channels_match_reference(make, ref):
    # Rounded prices repeat: equal highs and lows test the tie rules.
    cs = [tuple(round(v, 1) if j < 4 else v for j, v in enumerate(c)) for c in candles(700, seed=4)]
    assert_rows(updates(make(), cs), ref(cs))


def test_fractal_bands_keep_their_level_until_a_newer_fractal():
    f = q.FractalChaosBands(1)
    cs = [hl(1, 0.5), hl(3, 0.4), hl(2, 1), hl(2.5, 1.2), hl(2.6, 1.3), hl(2.7, 1.4), hl(2.4, 1.1)]
    # Rising highs and lows confirm nothing new; then 2.7 turns out an up fractal.
    assert updates(f, cs) == [None, None, (3.0, 0.4), (3.0, 0.4), (3.0, 0.4), (3.0, 0.4), (2.7, 0.4)]
    assert f.is_ready()
    f.reset()
    assert not f.is_ready() and f.update(hl(9, 8)) is None


def test_hurst_batch_checks_close_against_high_and_low():
    h = q.HurstChannel(2)
    with pytest.raises(ValueError, match=r"^invalid candle: high must be >= open and >= close$"):
        h.batch([10.0, 12.0], [8.0, 9.0], [9.0, 12.5])
    with pytest.raises(ValueError, match=r"^invalid candle: low must be <= open and <= close$"):
        q.HurstChannel(2).batch([10.0], [8.0], [7.5])
    # The first row went in before the second failed.
    assert h.update(hlc(12, 9, 11)) == (12.0, 10.0, 8.0)


# ---------------------------------------------------------------- sorted-window bands


def total_key(x):
    b = struct.unpack("<q", struct.pack("<d", x))[0]
    return b ^ ((b >> 63) & 0x7FFFFFFFFFFFFFFF)


def quantile(s, f):
    """The interpolated quantile of an ascending list, product rounded before the sum."""
    n = len(s)
    if n == 1:
        return s[0]
    pos = (n - 1) * f
    fl = math.floor(pos)
    i = max(0, int(fl))
    if i >= n - 1:
        return s[n - 1]
    return (s[i + 1] - s[i]) * (pos - fl) + s[i]


def windows(xs, n):
    """(index, window oldest first) for every finite input that fills a window."""
    held = []
    for i, x in enumerate(xs):
        if not math.isfinite(x):
            yield i, None
            continue
        held = (held + [x])[-n:]
        yield i, (list(held) if len(held) == n else None)


def median_channel_ref(xs, n, mult):
    out = []
    for _, w in windows(xs, n):
        if w is None:
            out.append(None)
            continue
        s = sorted(w, key=total_key)
        m = quantile(s, 0.5)
        h = quantile(sorted((abs(v - m) for v in s), key=total_key), 0.5) * mult
        out.append((m + h, m, m - h))
    return out


def quartile_ref(xs, n):
    out = []
    for _, w in windows(xs, n):
        s = None if w is None else sorted(w, key=total_key)
        out.append(None if s is None else (quantile(s, 0.75), quantile(s, 0.5), quantile(s, 0.25)))
    return out


def bomar_ref(xs, n, coverage):
    out = []
    for _, w in windows(xs, n):
        if w is None:
            out.append(None)
            continue
        total = -0.0
        for v in w:
            total += v
        mean = total / n
        a = abs(mean)
        devs = [0.0] * n if mean == 0 else sorted((abs((v - mean) / a) for v in w), key=total_key)
        h = a * quantile(devs, coverage)
        out.append((mean + h, mean, mean - h))
    return out


SORTED_EXAMPLES = [
    (q.QuartileBands(4), [1, 2, 3, 4], [None, None, None, (3.25, 2.5, 1.75)]),
    # Median 3, deviations 0, 1, 1, 2, 97: MAD 1.
    (q.MedianChannel(5, 2.0), [1, 2, 3, 4, 100], [None] * 4 + [(5.0, 3.0, 1.0)]),
    # Relative deviations 0.2, 0.2, 0.6, 0.6; position 3 * 0.85 = 2.55 gives 0.6.
    (q.BomarBands(4, 0.85), [1, 2, 3, 4], [None] * 3 + [(4.0, 2.5, 1.0)]),
    # A zero mean: the half-width is zero.
    (q.BomarBands(2), [-1, 1], [None, (0.0, 0.0, 0.0)]),
    (q.BomarBands(4, 1.0), [1, 2, 3, 6], [None] * 3 + [(6.0, 3.0, 0.0)]),
    (q.QuartileBands(3), [2.0] * 3, [None, None, (2.0, 2.0, 2.0)]),
    (q.MedianChannel(3), [2.0] * 3, [None, None, (2.0, 2.0, 2.0)]),
    (q.BomarBands(3), [2.0] * 3, [None, None, (2.0, 2.0, 2.0)]),
    (q.QuartileBands(1), [7.5, -3.0], [(7.5, 7.5, 7.5), (-3.0, -3.0, -3.0)]),
    (q.MedianChannel(1), [7.5, -3.0], [(7.5, 7.5, 7.5), (-3.0, -3.0, -3.0)]),
    (q.BomarBands(1), [7.5, 0.0], [(7.5, 7.5, 7.5), (0.0, 0.0, 0.0)]),
    # A skipped NaN or infinity leaves the window as it was.
    (q.QuartileBands(2), [1, NAN, INF, 3], [None, None, None, (2.5, 2.0, 1.5)]),
]


@pytest.mark.parametrize("obj, xs, want", SORTED_EXAMPLES)
def test_sorted_band_examples(obj, xs, want):
    obj.reset()
    assert_rows(updates(obj, [float(x) for x in xs]), want)


# Rounded values repeat (ties, one copy evicted at a time); a walk around zero
# brings means near and at zero and signed zeros.
SORTED_INPUTS = {
    "ties": [round(x, 0) for x in prices(900, seed=2)],
    "around zero": [round(x, 1) for x in walk(900, seed=8, start=0.0, step=0.7)],
    "noisy": noisy(900, seed=6),
}


@pytest.mark.parametrize("data", SORTED_INPUTS)
@pytest.mark.parametrize("make, ref", [
    (lambda: q.MedianChannel(1, 2.0), lambda xs: median_channel_ref(xs, 1, 2.0)),
    (lambda: q.MedianChannel(6, 1.5), lambda xs: median_channel_ref(xs, 6, 1.5)),
    (lambda: q.MedianChannel(33, 3.0), lambda xs: median_channel_ref(xs, 33, 3.0)),
    (lambda: q.QuartileBands(2), lambda xs: quartile_ref(xs, 2)),
    (lambda: q.QuartileBands(7), lambda xs: quartile_ref(xs, 7)),
    (lambda: q.QuartileBands(40), lambda xs: quartile_ref(xs, 40)),
    (lambda: q.BomarBands(5, 0.85), lambda xs: bomar_ref(xs, 5, 0.85)),
    (lambda: q.BomarBands(21, 0.3), lambda xs: bomar_ref(xs, 21, 0.3)),
    (lambda: q.BomarBands(31, 0.85), lambda xs: bomar_ref(xs, 31, 0.85)),
    (lambda: q.BomarBands(32, 0.85), lambda xs: bomar_ref(xs, 32, 0.85)),
    (lambda: q.BomarBands(45, 1.0), lambda xs: bomar_ref(xs, 45, 1.0)),
])
def test_sorted_bands_match_reference(data, make, ref):
    xs = SORTED_INPUTS[data]
    assert_rows(updates(make(), xs), ref(xs))


def test_bomar_overflowing_mean_and_recovery():
    # The window sum overflows: a NaN mean gives NaN bands while the huge values
    # are held, and the bands come back once they have left (no sum is kept).
    xs = [1e308, 1e308, -1e308, 1.0, 2.0, 3.0]
    for n in (2, 3, 32):
        data = xs + [float(v) for v in range(1, 40)]
        assert_rows(updates(q.BomarBands(n), data), bomar_ref(data, n, 0.85))


# ---------------------------------------------------------------- average envelopes


def envelope_ref(xs, n, pct):
    sma = Sma(n)
    out = []
    for x in xs:
        m = sma.update(x)
        out.append(None if m is None else ((pct + 1.0) * m, m, (1.0 - pct) * m))
    return out


def acceleration_ref(cs, n, factor):
    up, mid, lo = Sma(n), Sma(n), Sma(n)
    out = []
    for c in cs:
        h, low, close = c[1], c[2], c[3]
        s = h + low
        r = 0.0 if s == 0 else (h - low) / s
        u = up.update(fma(factor, r, 1.0) * h)
        m = mid.update(close)
        d = lo.update(low * fma(-factor, r, 1.0))
        out.append(None if u is None or m is None or d is None else (u, m, d))
    return out


def vwap_ref(cs, mult):
    anchor, sd1, sd2, vol, out = None, 0.0, 0.0, 0.0, []
    for c in cs:
        tp = ((c[1] + c[2]) + c[3]) / 3.0
        if anchor is None:
            anchor = tp
        d = tp - anchor
        sd1, sd2, vol = sd1 + d * c[4], sd2 + (d * d) * c[4], vol + c[4]
        if vol == 0:
            out.append(None)
            continue
        m1, m2 = sd1 / vol, sd2 / vol
        vwap = anchor + m1
        var = m2 - m1 * m1
        sd = math.sqrt(var if var > 0 else 0.0)
        h = mult * sd
        out.append((vwap + h, vwap, vwap - h, sd))
    return out


def bar(c, h, lo, v):
    return (c, h, lo, c, v, 0)


ENVELOPE_EXAMPLES = [
    (q.MaEnvelope(3, 0.1), [1.0, 2.0, 3.0], [None, None, (2.2, 2.0, 1.8)]),
    # A NaN neither counts nor moves the average.
    (q.MaEnvelope(2, 0.5), [2.0, NAN, 4.0, INF], [None, None, (4.5, 3.0, 1.5), None]),
]


@pytest.mark.parametrize("obj, xs, want", ENVELOPE_EXAMPLES)
def test_envelope_examples(obj, xs, want):
    obj.reset()
    assert_rows(updates(obj, xs), want)


CANDLE_EXAMPLES = [
    (q.AccelerationBands(1, 4.0), [(9, 11, 9, 10, 0, 0)], [(fma(4, 0.1, 1) * 11, 10.0, 9 * fma(-4, 0.1, 1))]),
    # High plus low zero: nothing widens.
    (q.AccelerationBands(1, 4.0), [(0, 1, -1, 0, 0, 0)], [(1.0, 0.0, -1.0)]),
    (q.VwapStdDevBands(), [bar(10, 10, 10, 1), bar(20, 20, 20, 1)], [(10.0, 10.0, 10.0, 0.0), (25.0, 15.0, 5.0, 5.0)]),
    # Zero volume before the first trade: no value, but the first candle fixes the anchor.
    (q.VwapStdDevBands(1.0), [bar(10, 10, 10, 0), bar(20, 20, 20, 0), bar(13, 13, 13, 2)],
     [None, None, (13.0, 13.0, 13.0, 0.0)]),
]


@pytest.mark.parametrize("obj, cs, want", CANDLE_EXAMPLES)
def test_envelope_candle_examples(obj, cs, want):
    obj.reset()
    assert_rows(updates(obj, cs), want)


@pytest.mark.parametrize("make, ref, data", [
    (lambda: q.MaEnvelope(1, 0.5), lambda xs: envelope_ref(xs, 1, 0.5), "prices"),
    (lambda: q.MaEnvelope(7, 0.025), lambda xs: envelope_ref(xs, 7, 0.025), "prices"),
    (lambda: q.MaEnvelope(3, 1e-9), lambda xs: envelope_ref(xs, 3, 1e-9), "noisy"),
    (lambda: q.AccelerationBands(1, 4.0), lambda cs: acceleration_ref(cs, 1, 4.0), "candles"),
    (lambda: q.AccelerationBands(20, 4.0), lambda cs: acceleration_ref(cs, 20, 4.0), "candles"),
    (lambda: q.AccelerationBands(6, 0.75), lambda cs: acceleration_ref(cs, 6, 0.75), "candles"),
    (lambda: q.VwapStdDevBands(2.0), lambda cs: vwap_ref(cs, 2.0), "candles"),
    (lambda: q.VwapStdDevBands(0.5), lambda cs: vwap_ref(cs, 0.5), "candles"),
])
def test_envelopes_match_reference(make, ref, data):
    # Long enough for the averages' periodic re-summation.
    xs = {"prices": prices(1200), "noisy": noisy(1200), "candles": candles(1200, seed=9)}[data]
    assert_rows(updates(make(), xs), ref(xs))


def test_vwap_batch_checks_volume_before_the_price_order():
    v = q.VwapStdDevBands()
    with pytest.raises(ValueError, match=r"^invalid candle: volume must be non-negative$"):
        v.batch([10.0, 12.0], [8.0, 13.0], [9.0, 11.0], [1.0, -1.0])
    with pytest.raises(ValueError, match=r"^invalid candle: volume must be finite$"):
        q.VwapStdDevBands().batch([10.0], [8.0], [9.0], [NAN])
    with pytest.raises(ValueError, match=r"^invalid candle: high must be >= low$"):
        q.VwapStdDevBands().batch([10.0], [11.0], [9.0], [1.0])
    # The first row stayed applied.
    w = q.VwapStdDevBands()
    w.update(bar(9.0, 10.0, 8.0, 1.0))
    assert same(v.update(bar(12.0, 12.0, 12.0, 3.0)), w.update(bar(12.0, 12.0, 12.0, 3.0)))
    # A volume of -0.0 passes and, with nothing traded, gives no value.
    assert all(math.isnan(x) for x in as_rows(q.VwapStdDevBands().batch([9.0], [9.0], [9.0], [-0.0]))[0])


def test_acceleration_bands_agree_with_talib():
    talib = pytest.importorskip("talib")
    np = pytest.importorskip("numpy")
    cs = candles(3000, seed=12)
    h, lo, c = (np.array([x[j] for x in cs]) for j in (1, 2, 3))
    want = np.column_stack(talib.ACCBANDS(h, lo, c, 20))
    got = np.array(as_rows(q.AccelerationBands(20, 4.0).batch(h, lo, c)))
    assert np.array_equal(np.isnan(got), np.isnan(want))
    assert np.nanmax(np.abs(got - want)) < 1e-9


# ---------------------------------------------------------------- regression bands


def x_sums(n):
    n = float(n)
    return 0.5 * ((n - 1.0) * n), ((n + n) - 1.0) * ((n - 1.0) * n) / 6.0


def regression_ref(xs, n, mult, offset):
    sx, sx2 = x_sums(n)
    fn = float(n)
    out = []
    for _, w in windows(xs, n):
        if w is None:
            out.append(None)
            continue
        total = -0.0
        for v in w:
            total += v
        mean = total / fn
        sy = sxy = 0.0
        for i, v in enumerate(w):
            y = v - mean
            sy += y
            sxy += y * i
        slope = (sxy * fn - sy * sx) / (sx2 * fn - sx * sx)
        icpt = (sy - sx * slope) / fn
        ssr = 0.0
        for i, v in enumerate(w):
            r = (v - mean) - (i * slope + icpt)
            ssr += r * r
        value = (fn - 1.0) * slope + (mean + icpt)
        h = math.sqrt(ssr / (fn - offset)) * mult
        out.append((value + h, value, value - h))
    return out


def projection_ref(cs, n):
    sx, sx2 = x_sums(n)
    fn = float(n)

    def slope(ps):
        total = -0.0
        for v in ps:
            total += v
        mean = total / fn
        t = s = 0.0
        for i, v in enumerate(ps):
            e = v - mean
            t += e
            s += i * e
        return (s * fn - t * sx) / (fn * sx2 - sx * sx)

    out = []
    for i in range(len(cs)):
        if i + 1 < n:
            out.append(None)
            continue
        hs = [c[1] for c in cs[i + 1 - n : i + 1]]
        ls = [c[2] for c in cs[i + 1 - n : i + 1]]
        sh, sl = slope(hs), slope(ls)
        upper, lower = -INF, INF
        for j in range(n):
            w = float(n - 1 - j)
            b = sh * w + hs[j]
            if b > upper:
                upper = b
            a = w * sl + ls[j]
            if a < lower:
                lower = a
        out.append((upper, midpoint(lower, upper), lower))
    return out


REGRESSION_EXAMPLES = [
    # Slope 1.5, line 3.8333..., root-mean-square residual sqrt(1/18).
    (q.LinRegChannel(3, 2.0), [1, 2, 4], [None, None, (3.8333333333333335 + 2 * math.sqrt(1 / 18),
                                                       3.8333333333333335, 3.8333333333333335 - 2 * math.sqrt(1 / 18))]),
    # Residual sum of squares 1/6 over n - 2 = 1.
    (q.StandardErrorBands(3, 2.0), [1, 2, 4], [None, None, (3.8333333333333335 + 2 * math.sqrt(1 / 6),
                                                            3.8333333333333335, 3.8333333333333335 - 2 * math.sqrt(1 / 6))]),
    (q.LinRegChannel(4), [1, 2, 3, 4], [None] * 3 + [(4.0, 4.0, 4.0)]),
    (q.StandardErrorBands(4), [5, 5, 5, 5], [None] * 3 + [(5.0, 5.0, 5.0)]),
    # A NaN passes without touching the window.
    (q.LinRegChannel(2), [1, NAN, 3, -INF], [None, None, (3.0, 3.0, 3.0), None]),
]


@pytest.mark.parametrize("obj, xs, want", REGRESSION_EXAMPLES)
def test_regression_examples(obj, xs, want):
    got = updates(obj, [float(x) for x in xs])
    assert_rows(got, want, atol=1e-12)


PROJECTION_EXAMPLES = [
    # Slopes 2 and 1.
    (2, [hl(10, 8), hl(12, 9)], [None, (12.0, 10.5, 9.0)]),
    # Slopes 1 and -0.5: the upper band is the middle high, 14, one bar forward.
    (3, [hl(10, 8), hl(14, 9), hl(12, 7)], [None, None, (15.0, 11.0, 7.0)]),
]


@pytest.mark.parametrize("n, cs, want", PROJECTION_EXAMPLES)
def test_projection_examples(n, cs, want):
    assert_rows(updates(q.ProjectionBands(n), cs), want)


@pytest.mark.parametrize("data", ["prices", "noisy"])
@pytest.mark.parametrize("make, ref", [
    (lambda: q.LinRegChannel(2, 2.0), lambda xs: regression_ref(xs, 2, 2.0, 0.0)),
    (lambda: q.LinRegChannel(20, 2.0), lambda xs: regression_ref(xs, 20, 2.0, 0.0)),
    (lambda: q.LinRegChannel(7, 0.3), lambda xs: regression_ref(xs, 7, 0.3, 0.0)),
    (lambda: q.StandardErrorBands(3, 2.0), lambda xs: regression_ref(xs, 3, 2.0, 2.0)),
    (lambda: q.StandardErrorBands(21, 1.5), lambda xs: regression_ref(xs, 21, 1.5, 2.0)),
])
def test_regression_bands_match_reference(data, make, ref):
    xs = {"prices": prices(600, seed=3), "noisy": noisy(600, seed=4)}[data]
    xs[100] = NAN  # skipped
    assert_rows(updates(make(), xs), ref(xs))


@pytest.mark.parametrize("n", [2, 3, 14, 30])
def test_projection_bands_match_reference(n):
    cs = [tuple(round(v, 1) if j < 4 else v for j, v in enumerate(c)) for c in candles(500, seed=21)]
    assert_rows(updates(q.ProjectionBands(n), cs), projection_ref(cs, n))


def test_projection_batch_rows():
    p = q.ProjectionBands(2)
    with pytest.raises(ValueError, match=r"^invalid candle: high must be >= low$"):
        p.batch([10.0, 12.0, 11.0], [8.0, 9.0, 11.5])
    # The rows before the bad one stayed applied.
    assert p.update(hl(14, 10)) == (14.0, 12.0, 10.0)
    with pytest.raises(ValueError, match=r"^invalid candle: open, high, low, close must all be finite$"):
        q.ProjectionBands(2).batch([10.0, NAN], [8.0, 9.0])


# ---------------------------------------------------------------- column routes

ROUTED = [
    (lambda: q.Donchian(20), ("high", "low")),
    (lambda: q.Donchian(300), ("high", "low")),
    (lambda: q.AccelerationBands(20, 4.0), ("high", "low", "close")),
    (lambda: q.AccelerationBands(1, 0.5), ("high", "low", "close")),
    (lambda: q.VwapStdDevBands(), ("high", "low", "close", "volume")),
    (lambda: q.ProjectionBands(14), ("high", "low")),
    (lambda: q.ProjectionBands(2), ("high", "low")),
    (lambda: q.MaEnvelope(20, 0.5), None),
]


@pytest.mark.parametrize("make, cols", ROUTED)
@pytest.mark.parametrize("bad", [0, 255, 256, 600])
def test_column_route_stops_at_a_bad_row_after_whole_blocks(make, cols, bad):
    # Blocks of good rows before the bad one take the class's own route; the
    # rows before the bad one are applied exactly as updates would apply them.
    if cols is None:  # one series: a non-finite value is passed over, not an error
        xs = prices(700, seed=13)
        xs[bad] = NAN
        a, b = make(), make()
        updates(a, xs[:50])
        updates(b, xs[:50])
        assert_rows(a.batch(xs[50:]), updates(b, xs[50:]))
        assert_rows(a.batch(xs[:0]), [])
        return
    cs = candles(700, seed=13)
    index = {"high": 1, "low": 2, "close": 3, "volume": 4}
    data = [[c[index[k]] for c in cs] for k in cols]
    data[cols.index("low")][bad] = data[cols.index("high")][bad] + 1.0
    obj, twin = make(), make()
    with pytest.raises(ValueError, match=r"^invalid candle: high must be >= low$"):
        obj.batch(*data)
    updates(twin, cs[:bad])
    assert_rows(updates(obj, cs[bad + 1 :]), updates(twin, cs[bad + 1 :]))
    # And a whole good batch is the updates, continuing from the state.
    good = [[c[index[k]] for c in cs] for k in cols]
    mid = len(cs) // 3
    a, b = make(), make()
    updates(a, cs[:mid])
    updates(b, cs[:mid])
    assert_rows(obj.batch(*[col[:0] for col in good]), [])
    assert_rows(a.batch(*[col[mid:] for col in good]), updates(b, cs[mid:]))


def test_acceleration_bands_overflowing_widening_parts_the_averages():
    # A widened high that overflows is passed over by the upper average alone,
    # which from then on lags the others by one candle: the batch route and the
    # updates follow the reference through it.
    cs = candles(900, seed=14)
    cs[400] = (1e300, 1.7e308, 1e300, 1e300, 0.0, 0)
    cs[650] = (1e300, 1.7e308, 1e300, 1e300, 0.0, 0)
    for n in (1, 4, 20):
        want = acceleration_ref(cs, n, 4.0)
        assert any(w is None for w in want[400:])
        assert_rows(updates(q.AccelerationBands(n, 4.0), cs), want)
        cols = [[c[j] for c in cs] for j in (1, 2, 3)]
        assert_rows(q.AccelerationBands(n, 4.0).batch(*cols), want)


@pytest.mark.parametrize("make", [lambda: q.LinRegChannel(2), lambda: q.LinRegChannel(20, 1.5),
                                  lambda: q.StandardErrorBands(3), lambda: q.StandardErrorBands(600, 2.0)])
@pytest.mark.parametrize("cuts", [(), (7,), (300, 301, 1400), (1000,)])
def test_regression_batch_across_blocks_equals_updates(make, cuts):
    # The batch lays windows side by side in blocks of rows; skipped values,
    # block edges and batches resumed from any state give the updates' rows.
    xs = walk(2100, seed=31, step=3.0)
    for i in (0, 5, 511, 512, 513, 1024, 1500, 1501):
        xs[i] = NAN if i % 2 else INF
    obj, twin = make(), make()
    got, start = [], 0
    for cut in cuts + (len(xs),):
        got += as_rows(obj.batch(xs[start:cut]))
        start = cut
    assert_rows(got, [tuple(NAN for _ in range(3)) if r is None else r for r in updates(twin, xs)])
    assert same(obj.update(1.25), twin.update(1.25))
