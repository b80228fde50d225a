"""Fibonacci tools, ZigZag, fractals, pivot reversal, pitchfork, Murrey lines,
volume-weighted support and resistance and new-price lines: the worked
examples as tables, every class against a plain-Python reference on volatile
random bars (bit for bit), and the faults mended."""

import math
import random

import pytest

import quorix as q
from helpers import dwarfs

HUGE = 1.5e308


def bar(high, low=None, close=None, volume=0.0):
    """A candle from (high, low), opening and closing at `close` (default: the low)."""
    low = high if low is None else low
    close = low if close is None else close
    return (float(close), float(high), float(low), float(close), float(volume), 0)


def run(obj, bars):
    return [obj.update(b) for b in bars]


def volatile_bars(n, seed, places=None, volume=True):
    """Bars whose price swings by several percent, so pivots come often;
    `places` rounds prices (equal highs and lows then occur)."""
    rnd = random.Random(seed)
    p, out = 100.0, []
    for _ in range(n):
        p = max(5.0, p * math.exp(rnd.gauss(0.0, 0.04)))
        hi, lo = p * (1 + abs(rnd.gauss(0, 0.01))), p * (1 - abs(rnd.gauss(0, 0.01)))
        if places is not None:
            hi, lo = round(hi, places), round(lo, places)
        c = rnd.uniform(lo, hi)
        v = rnd.choice([0.0, 0.0, rnd.uniform(0, 1e4), rnd.uniform(0, 10)]) if volume else 0.0
        out.append((c, hi, lo, c, v, 0))
    return out


def same(a, b):
    """Rows equal bit for bit, None matching None."""
    if a is None or b is None:
        return a is None and b is None
    if isinstance(a, tuple):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return math.copysign(1, a) == math.copysign(1, b) and (a == b or (math.isnan(a) and math.isnan(b)))


def assert_stream(got, want):
    for i, (g, w) in enumerate(zip(got, want)):
        assert same(g, w), (i, g, w)
    assert len(got) == len(want)


def matrix_rows(m):
    return [tuple(r) for r in m.tolist()]


def as_nan_rows(outs, k):
    return [(math.nan,) * k if o is None else tuple(math.nan if v is None else v for v in o) for o in outs]


# ---------------------------------------------------------------- references
# Written from the rules' text: each level a product then a sum in the order
# written, bar distances as whole numbers converted to float.


class Tracker:
    def __init__(self, n, f=0.05):
        self.n, self.f, self.started, self.bars, self.piv = n, f, False, 0, []

    def update(self, h, lo):
        i = self.bars
        self.bars += 1
        if not self.started:
            self.started, self.dir, self.ext, self.ext_i = True, 1.0, h, i
            return
        if self.dir > 0:
            if h > self.ext:
                self.ext, self.ext_i = h, i
            elif lo <= (1.0 - self.f) * self.ext:
                self.piv = (self.piv + [(self.ext, self.ext_i)])[-self.n:]
                self.dir, self.ext, self.ext_i = -1.0, lo, i
        else:
            if lo < self.ext:
                self.ext, self.ext_i = lo, i
            elif h >= (self.f + 1.0) * self.ext:
                self.piv = (self.piv + [(self.ext, self.ext_i)])[-self.n:]
                self.dir, self.ext, self.ext_i = 1.0, h, i


def midpoint(a, b):
    half = 8.988465674311579e307
    return (a + b) * 0.5 if abs(a) <= half and abs(b) <= half else a * 0.5 + b * 0.5


def retracement(s, e):
    d = s - e
    return tuple(d * r + e for r in (0.0, 0.236, 0.382, 0.5, 0.618, 0.786)) + (e + d,)


def ref_fib(name, piv, t):
    p = [x[0] for x in piv]
    i = [x[1] for x in piv]
    if name == "FibRetracement":
        return retracement(p[0], p[1])
    if name == "FibExtension":
        d = p[1] - p[0]
        return tuple(d * r + p[0] for r in (1.272, 1.414, 1.618, 2.0, 2.618))
    if name == "GoldenPocket":
        d = p[0] - p[1]
        a, b = 0.618 * d + p[1], d * 0.65 + p[1]
        lo, hi = min(a, b), max(a, b)
        return (lo, midpoint(lo, hi), hi)
    if name == "AutoFib":
        best = 0
        for j in range(1, len(p) - 1):
            if abs(p[j] - p[j + 1]) >= abs(p[best] - p[best + 1]):
                best = j
        return retracement(p[best], p[best + 1])
    if name == "FibProjection":
        d, c = p[1] - p[0], p[2]
        return (d * 0.618 + c, d + c, d * 1.618 + c, c + d * 2.618)
    if name == "FibChannel":
        slope = (p[2] - p[0]) / float(i[2] - i[0])
        off = p[1] - (float(i[1] - i[0]) * slope + p[0])
        base = float(t - i[0]) * slope + p[0]
        return (base, 0.618 * off + base, off + base, off * 1.618 + base)
    if name == "FibConfluence":
        levels = []
        for j in range(len(p) - 1):
            w, e = p[j] - p[j + 1], p[j + 1]
            levels += [w * 0.382 + e, w * 0.5 + e, w * 0.618 + e]
        best = None
        for c in levels:
            members = [x for x in levels if abs(x - c) <= max(abs(x), abs(c), 2.2250738585072014e-308) * 0.03]
            s = -0.0
            for x in members:
                s += x
            if best is None or len(members) >= best[0]:
                best = (len(members), s)
        return (best[1] / best[0], float(best[0]))
    if name == "FibFan":
        k = float(t - i[0]) / float(i[1] - i[0])
        d = p[1] - p[0]
        return ((0.618 * d) * k + p[0], (0.5 * d) * k + p[0], (0.382 * d) * k + p[0])
    if name == "FibArcs":
        m = float(t - i[1]) / float(i[1] - i[0])
        s = math.sqrt(max(0.0, 1.0 - m * m))
        d = p[0] - p[1]
        return ((0.382 * d) * s + p[1], (0.5 * d) * s + p[1], (d * 0.618) * s + p[1])
    if name == "FibTimeZones":
        d = t - i[-1]
        z, nxt, on = 1, 2, False
        while z <= d:
            on = on or z == d
            z, nxt = nxt, z + nxt
        return (1.0 if on else 0.0, float(z - d))
    raise AssertionError(name)


# (class, pivots kept, pivots needed)
FIB = [(q.FibRetracement, 2, 2), (q.FibExtension, 2, 2), (q.GoldenPocket, 2, 2), (q.AutoFib, 6, 2),
       (q.FibProjection, 3, 3), (q.FibChannel, 3, 3), (q.FibConfluence, 6, 3), (q.FibFan, 2, 2),
       (q.FibArcs, 2, 2), (q.FibTimeZones, 2, 1)]


def ref_fib_stream(cls, keep, need, bars):
    tr, out = Tracker(keep), []
    for b in bars:
        tr.update(b[1], b[2])
        out.append(ref_fib(cls.__name__, tr.piv, tr.bars - 1) if len(tr.piv) >= need else None)
    return out


def ref_zigzag(bars, th=0.05):
    st, out = None, []
    for _, h, lo, *_ in bars:
        if st is None:
            st = [1.0, h]
            out.append(None)
            continue
        d, e = st
        r = None
        if d > 0:
            if h > e:
                st[1] = h
            elif lo <= (1.0 - th) * e:
                r, st = (e, 1.0), [-1.0, lo]
        else:
            if lo < e:
                st[1] = lo
            elif h >= (th + 1.0) * e:
                r, st = (e, -1.0), [1.0, h]
        out.append(r)
    return out


def centre_pivots(window, c):
    hs, ls = [w[1] for w in window], [w[2] for w in window]
    others = [k for k in range(len(window)) if k != c]
    return all(hs[c] > hs[k] for k in others), all(ls[c] < ls[k] for k in others)


def ref_fractals(bars):
    out = []
    for n in range(len(bars)):
        if n < 4:
            out.append(None)
            continue
        up, down = centre_pivots(bars[n - 4:n + 1], 2)
        out.append((bars[n - 2][1] if up else None, bars[n - 2][2] if down else None))
    return out


def ref_pivot_reversal(bars, left, right):
    w, ph, pl, prev, out = left + right + 1, None, None, None, []
    for n, b in enumerate(bars):
        if n + 1 < w:
            prev = b[3]
            out.append(None)
            continue
        up, down = centre_pivots(bars[n + 1 - w:n + 1], left)
        ph = bars[n + 1 - w + left][1] if up else ph
        pl = bars[n + 1 - w + left][2] if down else pl
        c, s = b[3], 0.0
        if ph is not None and prev is not None and prev <= ph < c:
            s = 1.0
        if pl is not None and prev is not None and c < pl <= prev:
            s = -1.0
        prev = c
        out.append(s)
    return out


def ref_pitchfork(bars, s):
    w, piv, out = 2 * s + 1, [], []
    for t in range(len(bars)):
        if t + 1 >= w:
            up, down = centre_pivots(bars[t + 1 - w:t + 1], s)
            c = bars[t - s]
            if up != down:
                price = c[1] if up else c[2]
                if piv and piv[-1][2] == up:
                    if (price > piv[-1][1]) if up else (price < piv[-1][1]):
                        piv[-1] = (float(t - s), price, up)
                else:
                    piv = (piv + [(float(t - s), price, up)])[-3:]
        if len(piv) == 3:
            a, b, c = piv
            slope = (midpoint(b[1], c[1]) - a[1]) / (midpoint(b[0], c[0]) - a[0])
            med = (float(t) - a[0]) * slope + a[1]
            ob = b[1] - ((b[0] - a[0]) * slope + a[1])
            oc = c[1] - ((c[0] - a[0]) * slope + a[1])
            out.append((med, max(ob, oc) + med, min(ob, oc) + med))
        else:
            out.append(None)
    return out


def ref_murrey(bars, period):
    out = []
    for n in range(len(bars)):
        if n + 1 < period:
            out.append(None)
            continue
        win = bars[n + 1 - period:n + 1]
        hh, ll = max(b[1] for b in win), min(b[2] for b in win)
        step = (hh - ll) * 0.125
        out.append(tuple(ll + k * step for k in range(8, -1, -1)))
    return out


def ref_vwsr(bars, period):
    """The running sums with their subtractions and the rebuild every `period`
    updates, and also at once when the bar leaving (by its largest term) dwarfs
    every bar kept; the plain means when no bar of the window has volume."""
    ring, s, since, out = [], [0.0] * 5, 0, []
    mag = lambda b: max(max(abs(b[0]), abs(b[1])) * b[2], abs(b[0]), abs(b[1]), abs(b[2]))
    for _, h, lo, _, v, _ in bars:
        gone = ring.pop(0) if len(ring) == period else None
        if gone is not None:
            oh, ol, ov = gone
            s = [s[0] - oh * ov, s[1] - ol * ov, s[2] - ov, s[3] - oh, s[4] - ol]
        ring.append((h, lo, v))
        s = [s[0], s[1], s[2] + v, s[3], s[4]]
        s[0] += v * h
        s[1] += v * lo
        s[3] += h
        s[4] += lo
        if gone is not None and dwarfs(mag(gone), [mag(b) for b in ring]):
            s = [0.0] * 5
            for rh, rl, rv in ring:
                s = [s[0] + rh * rv, s[1] + rl * rv, s[2] + rv, s[3] + rh, s[4] + rl]
        since += 1
        if since >= period:
            s = [0.0] * 5
            for rh, rl, rv in ring:
                s = [s[0] + rh * rv, s[1] + rl * rv, s[2] + rv, s[3] + rh, s[4] + rl]
            since = 0
        if len(ring) < period:
            out.append(None)
        elif any(rv > 0 for _, _, rv in ring):
            out.append((s[1] / s[2], s[0] / s[2]))
        else:
            out.append((s[4] / period, s[3] / period))
    return out


def ref_new_price_lines(bars, count):
    prev, up, down, out = None, 0, 0, []
    for b in bars:
        c = b[3]
        if prev is None:
            prev = c
            out.append(None)
            continue
        up, down = (up + 1, 0) if c > prev else (0, down + 1) if c < prev else (0, 0)
        prev = c
        out.append(1.0 if down >= count else -1.0 if up >= count else 0.0)
    return out


REFERENCES = [(cls, (), lambda bars, c=cls, k=keep, n=need: ref_fib_stream(c, k, n, bars))
              for cls, keep, need in FIB] + [
    (q.ZigZag, (), ref_zigzag),
    (q.ZigZag, (0.01,), lambda b: ref_zigzag(b, 0.01)),
    (q.WilliamsFractals, (), ref_fractals),
    (q.PivotReversal, (), lambda b: ref_pivot_reversal(b, 2, 2)),
    (q.PivotReversal, (3, 1), lambda b: ref_pivot_reversal(b, 3, 1)),
    (q.PivotReversal, (1, 4), lambda b: ref_pivot_reversal(b, 1, 4)),
    (q.AndrewsPitchfork, (), lambda b: ref_pitchfork(b, 2)),
    (q.AndrewsPitchfork, (1,), lambda b: ref_pitchfork(b, 1)),
    (q.AndrewsPitchfork, (4,), lambda b: ref_pitchfork(b, 4)),
    (q.MurreyMathLines, (), lambda b: ref_murrey(b, 64)),
    (q.MurreyMathLines, (3,), lambda b: ref_murrey(b, 3)),
    (q.VolumeWeightedSr, (), lambda b: ref_vwsr(b, 20)),
    (q.VolumeWeightedSr, (1,), lambda b: ref_vwsr(b, 1)),
    (q.VolumeWeightedSr, (7,), lambda b: ref_vwsr(b, 7)),
    (q.NewPriceLines, (), lambda b: ref_new_price_lines(b, 5)),
    (q.NewPriceLines, (2,), lambda b: ref_new_price_lines(b, 2)),
]


@pytest.mark.parametrize("cls, args, ref", REFERENCES, ids=lambda v: getattr(v, "__name__", str(v)))
@pytest.mark.parametrize("seed, places", [(1, None), (2, 0), (3, 1)])
def test_against_reference(cls, args, ref, seed, places):
    bars = volatile_bars(1500, seed, places)
    assert_stream(run(cls(*args), bars), ref(bars))


# ---------------------------------------------------------------- worked examples


def flat(*prices):
    return [bar(p) for p in prices]


# Pivots 100 at bar 2 and 80 at bar 6, the second confirmed on bar 8.
FAN_BARS = flat(95, 97, 100, 99, 90, 85, 80, 82, 90)
# Pivots 100 at bar 2, 80 at bar 5 and 110 at bar 9, the third confirmed on bar 10.
CHANNEL_BARS = flat(95, 97, 100, 99, 90, 80, 82, 82, 100, 110, 104)
# Pivots 100, 80, 95: the third confirmed on the last bar.
P_100_80_95 = flat(100, 80, 95, 85)


@pytest.mark.parametrize("cls, bars, want", [
    (q.FibRetracement, flat(100, 80, 90), (80.0, 20 * 0.236 + 80, 20 * 0.382 + 80, 90.0, 20 * 0.618 + 80,
                                       20 * 0.786 + 80, 100.0)),
    (q.GoldenPocket, flat(100, 80, 90), (0.618 * 20 + 80, midpoint(0.618 * 20 + 80, 20 * 0.65 + 80), 20 * 0.65 + 80)),
    (q.FibExtension, flat(100, 80, 90), (-20 * 1.272 + 100, -20 * 1.414 + 100, -20 * 1.618 + 100, 60.0,
                                     -20 * 2.618 + 100)),
    (q.AutoFib, flat(100, 80, 90), retracement(100, 80)),
    (q.FibProjection, P_100_80_95, (-20 * 0.618 + 95, 75.0, -20 * 1.618 + 95, 95 + -20 * 2.618)),
    (q.FibConfluence, P_100_80_95, (88.028, 5.0)),
    (q.FibConfluence, flat(100, 50, 200, 150), (107.3, 1.0)),
    (q.FibFan, FAN_BARS, (81.46, 85.0, 88.54)),
    (q.FibArcs, FAN_BARS, (0.382 * 20 * math.sqrt(0.75) + 80, 10 * math.sqrt(0.75) + 80,
                           20 * 0.618 * math.sqrt(0.75) + 80)),
    (q.FibFan, FAN_BARS + flat(89, 89), (75.28, 80.0, 84.72)),
    (q.FibArcs, FAN_BARS + flat(89, 89), (80.0, 80.0, 80.0)),
    (q.FibArcs, FAN_BARS + flat(89, 89, 89, 89), (80.0, 80.0, 80.0)),
    (q.FibChannel, CHANNEL_BARS, (100 + 8 * 10 / 7, 96.42, 87.14, 72.13)),
])
def test_fibonacci_worked_examples(cls, bars, want):
    outs = run(cls(), bars)
    assert outs[-1] == pytest.approx(want, abs=0.006)
    assert all(o is None for o in outs[:-1]) or cls in (q.FibFan, q.FibArcs)


def test_fib_first_values_come_with_their_pivots():
    bars = flat(100, 80, 95, 85)
    for cls, need in ((q.FibRetracement, 2), (q.FibProjection, 3), (q.FibTimeZones, 1), (q.FibConfluence, 3)):
        obj, ready = cls(), []
        outs = []
        for b in bars:
            outs.append(obj.update(b))
            ready.append(obj.is_ready())
        assert [o is not None for o in outs] == [i >= need for i in range(4)], cls
        assert ready == [i >= need for i in range(4)], cls
        obj.reset()
        assert not obj.is_ready() and obj.update(bars[0]) is None


def test_fib_time_zones_table():
    obj = q.FibTimeZones()
    outs = run(obj, flat(100, 90) + flat(*[90] * 13))[1:]
    want = {1: (1.0, 1.0), 2: (1.0, 1.0), 3: (1.0, 2.0), 4: (0.0, 1.0), 5: (1.0, 3.0), 6: (0.0, 2.0),
            7: (0.0, 1.0), 8: (1.0, 5.0), 13: (1.0, 8.0)}
    for d, w in want.items():
        assert outs[d - 1] == w, d


def test_fib_levels_repeat_between_pivots_and_first_leg_falls():
    outs = run(q.FibRetracement(), flat(100, 80, 90, 89, 88, 87))
    assert outs[2] == outs[3] == outs[4] == outs[5]
    assert list(outs[2]) == sorted(outs[2]) and outs[2][0] == 80.0 and outs[2][-1] == 100.0


def test_auto_fib_equal_legs_take_the_newest():
    # Legs 100->80 (20), 80->100 (20): the newer leg wins, so level_0 is 100.
    outs = run(q.AutoFib(), flat(100, 80, 100, 90))
    assert outs[-1] == retracement(80, 100)
    assert run(q.AutoFib(), flat(100, 80, 90))[-1] == run(q.FibRetracement(), flat(100, 80, 90))[-1]


ZIGZAG = [(10, 9), (11, 10.5), (10.4, 10.0), (10.4, 10.2), (10.3, 9.5), (9.975, 9.6)]
FRACTALS = [(10, 9), (11, 10), (13, 8), (12, 10), (11, 9)]
PIVOT_REVERSAL = [(10, 9, 9.5), (11, 10, 10.5), (13, 11, 12), (12, 10.5, 11), (11.5, 10, 10.5), (14, 12, 13.5)]
PITCHFORK = [(10, 9), (12, 10), (11, 8), (13, 10), (12, 11), (14, 12)]
MURREY = [(10, 8), (12, 9), (11, 7), (13, 10)]


@pytest.mark.parametrize("obj, bars, want", [
    (q.ZigZag(0.05), [bar(h, lo) for h, lo in ZIGZAG], [None, None, (11.0, 1.0), None, None, (9.5, -1.0)]),
    (q.WilliamsFractals(), [bar(h, lo) for h, lo in FRACTALS], [None] * 4 + [(13.0, 8.0)]),
    (q.WilliamsFractals(), [bar(h, lo) for h, lo in FRACTALS[:3] + [(13, 10)] + FRACTALS[4:]],
     [None] * 4 + [(None, 8.0)]),
    (q.WilliamsFractals(), [bar(h, lo) for h, lo in FRACTALS] + [bar(12, 9)], [None] * 4 + [(13.0, 8.0), (None, None)]),
    (q.PivotReversal(2, 2), [bar(h, lo, c) for h, lo, c in PIVOT_REVERSAL], [None] * 4 + [0.0, 1.0]),
    (q.PivotReversal(3, 1), [bar(10)] * 5, [None] * 4 + [0.0]),
    (q.AndrewsPitchfork(1), [bar(h, lo) for h, lo in PITCHFORK], [None] * 4 + [(9.0, 12.0, 6.0), (8.0, 11.0, 5.0)]),
    (q.MurreyMathLines(4), [bar(h, lo) for h, lo in MURREY],
     [None] * 3 + [(13.0, 12.25, 11.5, 10.75, 10.0, 9.25, 8.5, 7.75, 7.0)]),
    (q.MurreyMathLines(2), [bar(5, 5), bar(5, 5)], [None, (5.0,) * 9]),
    (q.VolumeWeightedSr(2), [bar(10, 8, volume=1), bar(12, 9, volume=3), bar(11, 10, volume=0)],
     [None, (8.75, 11.5), (9.0, 12.0)]),
    (q.VolumeWeightedSr(2), [bar(10, 8, volume=0), bar(12, 9, volume=0)], [None, (8.5, 11.0)]),
    (q.NewPriceLines(3), [bar(c) for c in (10, 11, 12, 13, 14, 14, 13, 12, 11)],
     [None, 0.0, 0.0, -1.0, -1.0, 0.0, 0.0, 0.0, 1.0]),
    (q.NewPriceLines(2), [bar(c) for c in (10, 11, 10, 11)], [None, 0.0, 0.0, 0.0]),
])
def test_window_tools_worked_examples(obj, bars, want):
    assert run(obj, bars) == want


@pytest.mark.parametrize("rows, want", [
    # Pivot high 13 found on bar 4; a close equal to it does not cross, a previous close equal to it does.
    ([(11, 10, 10.5), (12, 11, 11.5), (13, 12, 12.5), (12, 11, 11.5), (12, 11, 11.5), (13, 12, 13.0), (14, 12, 13.5)],
     [None] * 4 + [0.0, 0.0, 1.0]),
    # Below the pivot low 8, then back above and below it again: the level signals each time.
    ([(11, 10, 10.5), (10, 9, 9.5), (9, 8, 8.5), (10, 9, 9.5), (11, 9.5, 10), (9, 7, 7.5), (10, 8, 9), (9, 7, 7.9)],
     [None] * 4 + [0.0, -1.0, 0.0, -1.0]),
])
def test_pivot_reversal_crossings(rows, want):
    assert run(q.PivotReversal(2, 2), [bar(h, lo, c) for h, lo, c in rows]) == want


def test_pitchfork_pivot_replacement():
    # A higher pivot high after a pivot high replaces it; an equal one is ignored.
    higher = [(10, 9), (12, 10), (11, 9.5), (13, 10), (12, 11), (11, 7), (12, 9), (13, 10)]
    equal = [(10, 9), (12, 10), (11, 9.5), (12, 10), (11, 10.5), (11, 7), (12, 9), (13, 10)]
    for rows in (higher, equal):
        bars = [bar(h, lo) for h, lo in rows]
        assert_stream(run(q.AndrewsPitchfork(1), bars), ref_pitchfork(bars, 1))
    # A centre bar that is both the highest high and the lowest low adds no pivot.
    both = [bar(h, lo) for h, lo in [(10, 9), (12, 8), (11, 9), (13, 10), (12, 11)]]
    assert run(q.AndrewsPitchfork(1), both) == [None] * 5


def test_batches_continue_updates_and_fail_midway():
    bars = volatile_bars(300, 9)
    for cls, args, cols in [(q.ZigZag, (), "hl"), (q.WilliamsFractals, (), "hl"), (q.FibChannel, (), "hl"),
                            (q.PivotReversal, (), "hlc"), (q.VolumeWeightedSr, (5,), "hlv"),
                            (q.NewPriceLines, (), "hlc"), (q.MurreyMathLines, (5,), "hl"),
                            (q.AndrewsPitchfork, (), "hl")]:
        want = run(cls(*args), bars)
        obj = cls(*args)
        head = run(obj, bars[:100])
        pick = {"h": 1, "l": 2, "c": 3, "v": 4}
        out = obj.batch(*[[b[pick[c]] for b in bars[100:]] for c in cols])
        got = [v if not isinstance(v, float) else v for v in (list(out) if cols in ("hlc",) else matrix_rows(out))]
        k = 1 if cols == "hlc" else len(got[0])
        ref = as_nan_rows(want[100:], k) if k > 1 else [math.nan if w is None else w for w in want[100:]]
        assert_stream([tuple(g) if k > 1 else g for g in got], ref)
        assert head == want[:100]
        # A failing second row leaves the state advanced by the first row only.
        a, b = cls(*args), cls(*args)
        bad = [[bars[0][pick[c]], math.nan] for c in cols]
        with pytest.raises(ValueError, match="^invalid candle: open, high, low, close must all be finite$"):
            a.batch(*bad)
        b.update(bars[0])
        assert_stream(run(a, bars[1:]), run(b, bars[1:]))


def test_batch_row_checks():
    with pytest.raises(ValueError, match="^invalid candle: low must be <= open and <= close$"):
        q.NewPriceLines().batch([10.0], [9.0], [8.0])
    with pytest.raises(ValueError, match="^invalid candle: high must be >= open and >= close$"):
        q.PivotReversal().batch([10.0], [9.0], [11.0])
    with pytest.raises(ValueError, match="^invalid candle: volume must be non-negative$"):
        q.VolumeWeightedSr(1).batch([10.0], [9.0], [-1.0])
    with pytest.raises(ValueError, match="^invalid candle: volume must be finite$"):
        q.VolumeWeightedSr(1).batch([10.0], [9.0], [math.inf])
    with pytest.raises(ValueError, match="^invalid candle: high must be >= low$"):
        q.FibFan().batch([9.0], [10.0])
    assert q.VolumeWeightedSr(1).batch([10.0], [9.0], [-0.0]).tolist() == [[9.0, 10.0]]


def test_no_own_repr():
    for obj in (q.ZigZag(), q.WilliamsFractals(), q.PivotReversal(), q.AndrewsPitchfork(), q.MurreyMathLines(),
                q.VolumeWeightedSr(), q.NewPriceLines()):
        assert repr(obj).startswith(f"<quorix._quorix.{type(obj).__name__} object at 0x")
    assert q.ZigZag.__doc__ in (None, "")


# ---------------------------------------------------------------- faults mended


def test_volume_weighted_sr_zero_volume_window_after_drift():
    # Volume leaving the window by subtraction leaves the running volume sum a
    # little off zero; a window of zero-volume bars still gives the plain means.
    # The sums are rebuilt on update 6 from the volumes 0.1, 0.2, 0; taking out
    # 0.1 and 0.2 on updates 7 and 8 leaves 2.8e-17 for a window without volume.
    bars = [bar(10, 8, volume=1.0)] * 3 + [bar(10, 8, volume=0.1), bar(11, 9, volume=0.2), bar(20, 16, volume=0.0),
                                          bar(20, 12, volume=0.0), bar(20, 14, volume=0.0)]
    outs = run(q.VolumeWeightedSr(3), bars)
    assert outs[-1] == (14.0, 20.0)
    assert_stream(outs, ref_vwsr(bars, 3))


def test_overflowing_range_keeps_the_bottom_level():
    # A leg or window range beyond the largest double: the bottom level is the low, not NaN.
    murrey = run(q.MurreyMathLines(2), [bar(HUGE, -HUGE), bar(HUGE, -HUGE)])[-1]
    assert murrey[-1] == -HUGE and murrey[0] == math.inf
    bars = flat(HUGE, -HUGE, HUGE * 0.5)
    for cls in (q.FibRetracement, q.AutoFib):
        levels = run(cls(), bars)[-1]
        assert levels[0] == -HUGE and not any(math.isnan(v) for v in levels), cls


def test_volume_weighted_sr_recovers_after_huge_volume():
    bars = [bar(10, 8, volume=1.0), bar(1e300, 8, volume=1e300)] + [bar(10, 8, volume=1.0)] * 6
    outs = run(q.VolumeWeightedSr(2), bars)
    assert outs[-1] == (8.0, 10.0)


@pytest.mark.parametrize("period", [1, 3, 8])
def test_murrey_extremes_on_trends_and_signed_zeros(period):
    # Steady trends (the extreme leaves the window on every bar) and equal
    # extremes of both zero signs (the oldest copy is the one kept).
    down = [bar(100.0 - i, 99.0 - i) for i in range(30)]
    up = [bar(70.0 + i, 69.0 + i) for i in range(30)]
    zeros = [bar(h, lo) for h, lo in [(0.0, -0.0), (-0.0, -0.0), (0.0, 0.0), (-0.0, -1.0), (0.0, -0.0), (1.0, 0.0)] * 4]
    bars = down + up + zeros
    assert_stream(run(q.MurreyMathLines(period), bars), ref_murrey(bars, period))
