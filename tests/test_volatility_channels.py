"""Channels and bands: the price channels, the sorted-window bands, the average
envelopes and the regression bands. Worked examples, plain-Python references
written from the rules, and the rules particular to each class."""

import math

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
