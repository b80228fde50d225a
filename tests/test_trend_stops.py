"""Trailing stops and exits: every class against an independent plain-Python
reference over rough candles, the worked examples and edge cases as tables,
and the rules particular to each class."""

import math
import random

import pytest

import quorix as q
from contract import assert_rows, bar, candles, same, update_rows as updates
from helpers import dwarfs, fma, strands_pivot, sum_from_zero, sums_about_mean

NAN, INF = math.nan, math.inf
HALF_MAX = 8.988465674311579e307


def hlc(h, lo, c):
    """A candle opening at its close, volume and timestamp 0 (what a batch row sees)."""
    return (c, h, lo, c, 0.0, 0)


def columns(cs):
    return [c[1] for c in cs], [c[2] for c in cs], [c[3] for c in cs]


def closes(xs):
    return [bar(x) for x in xs]


def rough(n, seed):
    """Candles with wide bars and jumps both ways, so that every stop reverses
    often; some flat bars, some negative prices."""
    rnd = random.Random(seed)
    out, c = [], 50.0
    for i in range(n):
        o = c
        c = o + rnd.gauss(0.0, 3.0) + (rnd.choice((-15.0, 15.0)) if rnd.random() < 0.05 else 0.0)
        if i % 37 == 0:
            out.append(hlc(o, o, o))
            continue
        h = max(o, c) + abs(rnd.gauss(0.0, 2.0))
        lo = min(o, c) - abs(rnd.gauss(0.0, 2.0))
        out.append(hlc(round(h, 3), round(lo, 3), round(c, 3)))
    return out


ROUGH = rough(600, 4) + candles(200, seed=17)


# ---------------------------------------------------------------- references
# Written from the rules alone, each operation rounded as the rules give it.


def midpoint(a, b):
    if abs(a) <= HALF_MAX and abs(b) <= HALF_MAX:
        return (a + b) * 0.5
    return a * 0.5 + b * 0.5


class Atr:
    """Wilder's ATR: the mean of the first n true ranges (summed from -0.0), then
    fma(atr, n - 1, tr) times the rounded 1/n."""

    def __init__(self, n):
        self.n, self.inv, self.pc, self.seed, self.count, self.atr = n, 1.0 / n, None, -0.0, 0, None

    def __call__(self, c):
        h, lo = c[1], c[2]
        tr = h - lo if self.pc is None else max(h - lo, abs(h - self.pc), abs(lo - self.pc))
        self.pc = c[3]
        if self.atr is not None:
            self.atr = fma(self.atr, self.n - 1.0, tr) * self.inv
        else:
            self.seed, self.count = tr + self.seed, self.count + 1
            if self.count == self.n:
                self.atr = self.seed / self.count
        return self.atr


def ref_supertrend(cs, n, m):
    atr, prev, out = Atr(n), None, []
    for c in cs:
        a = atr(c)
        if a is None:
            out.append(None)
            continue
        mid = midpoint(c[1], c[2])
        bu, bl = mid + a * m, mid - a * m
        if prev is None:
            fu, fl, d = bu, bl, 1.0
        else:
            pu, pl, pc, pd = prev
            fu = bu if bu < pu or pc > pu else pu
            fl = bl if bl > pl or pc < pl else pl
            if pd < 0:
                d = -1.0 if c[3] <= fu else 1.0
            else:
                d = 1.0 if c[3] >= fl else -1.0
        prev = (fu, fl, c[3], d)
        out.append((fl if d > 0 else fu, d))
    return out


def ref_atr_trailing(cs, n, m):
    atr, ps, pc, out = Atr(n), None, None, []
    for c in cs:
        a = atr(c)
        if a is None:
            out.append(None)
            continue
        x, loss = c[3], a * m
        if ps is None:
            s = x - loss
        elif x > ps and pc > ps:
            s = max(x - loss, ps)
        elif x > ps:
            s = x - loss
        elif x < ps and pc < ps:
            s = min(x + loss, ps)
        else:
            s = x + loss
        ps, pc = s, x
        out.append(s)
    return out


def ref_volty(cs, n, m):
    atr, e, up, out = Atr(n), None, True, []
    for c in cs:
        a = atr(c)
        if a is None:
            out.append(None)
            continue
        x, loss = c[3], a * m
        if e is None:
            e, up = x, True
            out.append(x - loss)
        elif up and e - loss > x:
            e, up = x, False
            out.append(x + loss)
        elif up:
            e = max(e, x)
            out.append(e - loss)
        elif x > e + loss:
            e, up = x, True
            out.append(x - loss)
        else:
            e = min(e, x)
            out.append(e + loss)
    return out


def ref_yoyo(cs, n, m):
    """Also gives the in_trade flag after each candle."""
    atr, s, trade, out = Atr(n), None, True, []
    for c in cs:
        a = atr(c)
        if a is not None:
            x, loss = c[3], a * m
            if s is None:
                s = x - loss
            elif trade:
                if s > x:
                    trade = False
                else:
                    s = max(s, x - loss)
            elif x > s + loss:
                trade, s = True, x - loss
        out.append((None if a is None else s, trade))
    return out


def ref_ratchet(cs, n, start, inc):
    atr, d, s, out = Atr(n), 0.0, 0.0, []
    for c in cs:
        a = atr(c)
        if a is None:
            out.append(None)
            continue
        x = c[3]
        if d == 0.0:
            d, s = 1.0, x - a * start
        elif d > 0:
            s = s + inc * a
            if s > x:
                d, s = -1.0, x + a * start
        else:
            s = s - inc * a
            if x > s:
                d, s = 1.0, x - a * start
        out.append((s, d))
    return out


def ref_chandelier(cs, n, m):
    atr, out = Atr(n), []
    for i, c in enumerate(cs):
        a = atr(c)
        if a is None or i + 1 < n:
            out.append(None)
            continue
        win = cs[i + 1 - n:i + 1]
        loss = a * m
        out.append((max(w[1] for w in win) - loss, min(w[2] for w in win) + loss))
    return out


def ref_modified_ma(cs, n):
    smma, seed, count, d, s, out = None, 0.0, 0, 0.0, 0.0, []
    for c in cs:
        x = c[3]
        if smma is not None:
            smma = ((n - 1.0) * smma + x) / n
        else:
            seed, count = seed + x, count + 1
            if count < n:
                out.append(None)
                continue
            smma = seed / n
        if d == 0.0:
            d, s = (-1.0 if x < smma else 1.0), smma
        elif d > 0:
            s = max(s, smma)
            if s > x:
                d, s = -1.0, smma
        else:
            s = min(s, smma)
            if x > s:
                d, s = 1.0, smma
        out.append((s, d))
    return out


def ref_chande_kroll(cs, p, m, qn):
    atr, highs, lows, hs, ls, out = Atr(p), [], [], [], [], []
    for c in cs:
        a = atr(c)
        highs, lows = (highs + [c[1]])[-p:], (lows + [c[2]])[-p:]
        if a is None or len(highs) < p:
            out.append(None)
            continue
        off = a * m
        hs, ls = (hs + [max(highs) - off])[-qn:], (ls + [min(lows) + off])[-qn:]
        out.append((min(ls), max(hs)) if len(hs) == qn else None)
    return out


def ref_kase(cs, n, dev, exact=False):
    """The shifted sums with their pivot, re-centred every n ranges and when
    the range leaving strands it. `exact`: the mean and deviation taken from
    the window's ranges directly instead (equal to rounding)."""
    prev, ring, pivot, ss, sq, since = None, [], None, 0.0, 0.0, 0
    d_, ext, stop, out = 0.0, 0.0, 0.0, []
    for c in cs:
        if prev is None:
            prev = c
            out.append(None)
            continue
        r = max(prev[1], c[1]) - min(prev[2], c[2])
        prev = c
        gone = None
        if len(ring) == n:
            x = gone = ring.pop(0)
            d = x - pivot
            ss, sq = ss - d, sq - d * d
        ring.append(r)
        if pivot is None:
            pivot = r
        d = r - pivot
        ss, sq = ss + d, sq + d * d
        since += 1
        if since == n or (gone is not None and strands_pivot(gone, ring)):
            pivot, ss, sq = sums_about_mean(ring)
            since = 0 if since == n else since
        if len(ring) < n:
            out.append(None)
            continue
        big = float(n)
        md = ss / big
        mean = pivot + md
        var = fma(big, -(md * md), sq) / (big - 1.0)
        if exact:
            mean = math.fsum(ring) / big
            var = math.fsum((x - mean) ** 2 for x in ring) / (big - 1.0)
        off = mean + dev * math.sqrt(var if var > 0 else 0.0)
        h, lo, x = c[1], c[2], c[3]
        if d_ == 0.0:
            d_, ext, stop = 1.0, h, h - off
        elif d_ > 0:
            ext = max(ext, h)
            stop = max(stop, ext - off)
            if stop > x:
                d_, ext, stop = -1.0, lo, lo + off
        else:
            ext = min(ext, lo)
            stop = min(stop, ext + off)
            if x > stop:
                d_, ext, stop = 1.0, h, h - off
        out.append((stop, d_))
    return out


def ref_elder(cs, n, coeff, resum=True):
    """`resum`: both sums are taken again from their windows when one is no
    longer finite, or when a bar whose larger penetration dwarfs every other
    bar's in the window has just left."""
    prev, downs, ups, dsum, usum, d_, stop, out = None, [], [], 0.0, 0.0, 0.0, 0.0, []
    for c in cs:
        if prev is None:
            prev = c
            out.append(None)
            continue
        dn, up = prev[2] - c[2], c[1] - prev[1]
        dn, up = dn if dn > 0 else 0.0, up if up > 0 else 0.0
        prev = c
        gone = None
        if len(downs) == n:
            gone = downs.pop(0), ups.pop(0)
            dsum, usum = dsum - gone[0], usum - gone[1]
        downs.append(dn)
        ups.append(up)
        dsum, usum = dsum + dn, usum + up
        if resum and ((gone is not None and dwarfs(max(gone), [max(p) for p in zip(downs, ups)]))
                      or not (math.isfinite(dsum) and math.isfinite(usum))):
            dsum, usum = sum_from_zero(downs), sum_from_zero(ups)
        if len(downs) < n:
            out.append(None)
            continue
        dc, uc = sum(1 for v in downs if v > 0), sum(1 for v in ups if v > 0)
        long_c = c[2] - (dsum / dc if dc else 0.0) * coeff
        short_c = c[1] + (usum / uc if uc else 0.0) * coeff
        if d_ == 0.0:
            d_, stop = 1.0, long_c
        elif d_ > 0:
            stop = max(stop, long_c)
            if stop > c[3]:
                d_, stop = -1.0, short_c
        else:
            stop = min(stop, short_c)
            if c[3] > stop:
                d_, stop = 1.0, long_c
        out.append((stop, d_))
    return out


def ref_nrtr(cs, pct):
    d = pct / 100.0
    lo_f, hi_f = 1.0 - d, 1.0 + d
    side, ext, out = 0.0, 0.0, []
    for c in cs:
        x = c[3]
        if side == 0.0:
            side, ext, s = 1.0, x, lo_f * x
        elif side > 0:
            ext = max(ext, x)
            s = lo_f * ext
            if s > x:
                side, ext, s = -1.0, x, hi_f * x
        else:
            ext = min(ext, x)
            s = hi_f * ext
            if x > s:
                side, ext, s = 1.0, x, lo_f * x
        out.append((s, side))
    return out


def floor(x):
    """IEEE rounding down to an integral double (the sign of a zero kept)."""
    return math.copysign(float(math.floor(x)), x)


def ceil(x):
    """IEEE rounding up: ceil(-0.5) is -0.0."""
    return math.copysign(float(math.ceil(x)), x)


def ref_price_stop(kind, xs, p):
    """The percentage, step and renko stops over plain prices."""
    level, up, out = None, True, []
    for v in xs:
        if not math.isfinite(v):
            out.append(None)
            continue
        if kind == "renko":
            if level is None:
                level, stop = v, v - p
            elif up and level - p > v:
                up, level, stop = False, v, v + p
            elif up:
                k = floor((v - level) / p)
                if k >= 1:
                    level = level + k * p
                stop = level - p
            elif v > level + p:
                up, level, stop = True, v, v - p
            else:
                k = floor((level - v) / p)
                if k >= 1:
                    level = level - k * p
                stop = level + p
            out.append(stop)
            continue
        if kind == "percentage":
            off = abs(v) * p / 100.0
            below, above = v - off, v + off
        else:
            below, above = floor((v - p) / p) * p, ceil((v + p) / p) * p
        if level is None:
            stop = below
        elif up and level > v:
            up, stop = False, above
        elif up:
            stop = max(level, below)
        elif v > level:
            up, stop = True, below
        else:
            stop = min(level, above)
        level = stop
        out.append(stop)
    return out


# ---------------------------------------------------------------- every class against its reference


CANDLE_CASES = [
    (lambda: q.SuperTrend(10, 3.0), lambda cs: ref_supertrend(cs, 10, 3.0)),
    (lambda: q.SuperTrend(3, 0.8), lambda cs: ref_supertrend(cs, 3, 0.8)),
    (lambda: q.SuperTrend(1, 1.5), lambda cs: ref_supertrend(cs, 1, 1.5)),
    (lambda: q.AtrTrailingStop(14, 3.0), lambda cs: ref_atr_trailing(cs, 14, 3.0)),
    (lambda: q.AtrTrailingStop(2, 0.6), lambda cs: ref_atr_trailing(cs, 2, 0.6)),
    (lambda: q.VoltyStop(14, 2.0), lambda cs: ref_volty(cs, 14, 2.0)),
    (lambda: q.VoltyStop(3, 0.7), lambda cs: ref_volty(cs, 3, 0.7)),
    (lambda: q.YoyoExit(14, 2.0), lambda cs: [s for s, _ in ref_yoyo(cs, 14, 2.0)]),
    (lambda: q.YoyoExit(2, 0.9), lambda cs: [s for s, _ in ref_yoyo(cs, 2, 0.9)]),
    (lambda: q.AtrRatchet(14, 4.0, 0.1), lambda cs: ref_ratchet(cs, 14, 4.0, 0.1)),
    (lambda: q.AtrRatchet(3, 1.5, 0.4), lambda cs: ref_ratchet(cs, 3, 1.5, 0.4)),
    (lambda: q.ChandelierExit(22, 3.0), lambda cs: ref_chandelier(cs, 22, 3.0)),
    (lambda: q.ChandelierExit(1, 0.5), lambda cs: ref_chandelier(cs, 1, 0.5)),
    (lambda: q.ModifiedMaStop(14), lambda cs: ref_modified_ma(cs, 14)),
    (lambda: q.ModifiedMaStop(2), lambda cs: ref_modified_ma(cs, 2)),
    (lambda: q.ChandeKrollStop(10, 1.0, 9), lambda cs: ref_chande_kroll(cs, 10, 1.0, 9)),
    (lambda: q.ChandeKrollStop(3, 2.5, 1), lambda cs: ref_chande_kroll(cs, 3, 2.5, 1)),
    (lambda: q.KaseDevStop(30, 1.0), lambda cs: ref_kase(cs, 30, 1.0)),
    (lambda: q.KaseDevStop(2, 0.5), lambda cs: ref_kase(cs, 2, 0.5)),
    (lambda: q.KaseDevStop(7, 2.0), lambda cs: ref_kase(cs, 7, 2.0)),
    (lambda: q.ElderSafeZone(14, 2.0), lambda cs: ref_elder(cs, 14, 2.0)),
    (lambda: q.ElderSafeZone(3, 0.8), lambda cs: ref_elder(cs, 3, 0.8)),
    (lambda: q.Nrtr(2.0), lambda cs: ref_nrtr(cs, 2.0)),
    (lambda: q.Nrtr(25.0), lambda cs: ref_nrtr(cs, 25.0)),
    (lambda: q.TimeBasedStop(7), lambda cs: [min((i + 1) / 7, 1.0) for i in range(len(cs))]),
]


@pytest.mark.parametrize("make, ref", CANDLE_CASES)
def test_candle_stops_against_reference(make, ref):
    want = ref(ROUGH)
    assert_rows(updates(make(), ROUGH), want)
    assert_rows(make().batch(*columns(ROUGH)), want)


@pytest.mark.parametrize("ref, least", [
    (lambda cs: ref_supertrend(cs, 10, 3.0), 10),
    (lambda cs: ref_modified_ma(cs, 14), 10),
    (lambda cs: ref_kase(cs, 30, 1.0), 10),
    (lambda cs: ref_elder(cs, 14, 2.0), 10),
    (lambda cs: ref_ratchet(cs, 14, 4.0, 0.1), 10),
    (lambda cs: ref_nrtr(cs, 2.0), 10),
    (lambda cs: [(None if s is None else (s, 1.0 if t else -1.0)) for s, t in ref_yoyo(cs, 2, 0.9)], 3),
])
def test_reference_data_reverses_both_ways(ref, least):
    """The rough candles take every stop-and-reverse class (and the exit)
    through both sides many times, so the references exercise every branch."""
    dirs = [r[1] for r in ref(ROUGH) if r is not None]
    flips = sum(1 for a, b in zip(dirs, dirs[1:]) if a != b)
    assert flips >= least and -1.0 in dirs


PRICES = [p[3] for p in ROUGH] + [-3.0, -2.5, 0.0, 1e-3, 7.0, 7.0, NAN, 6.0, INF, 5.0]


@pytest.mark.parametrize("cls, kind, p", [
    (q.PercentageTrailingStop, "percentage", 5.0),
    (q.PercentageTrailingStop, "percentage", 37.5),
    (q.StepTrailingStop, "step", 1.0),
    (q.StepTrailingStop, "step", 0.3),
    (q.RenkoTrailingStop, "renko", 1.0),
    (q.RenkoTrailingStop, "renko", 2.5),
])
def test_price_stops_against_reference(cls, kind, p):
    want = ref_price_stop(kind, PRICES, p)
    assert_rows(updates(cls(p), PRICES), want)
    assert_rows(cls(p).batch(PRICES), want)
    assert_rows(cls(p).batch_fast(PRICES), want)


# ---------------------------------------------------------------- worked examples


@pytest.mark.parametrize("make, feed, want", [
    (lambda: q.PercentageTrailingStop(50.0), [100, 200, 90, 80, 130], [50, 100, 135, 120, 65]),
    (lambda: q.PercentageTrailingStop(50.0), [-100], [-150]),
    (lambda: q.StepTrailingStop(1.0), [10.5, 12.2, 10.9, 11.5, 12.5], [9, 11, 12, 12, 11]),
    (lambda: q.RenkoTrailingStop(1.0), [10, 12.5, 10.75, 8.5, 10], [9, 11, 11.75, 9.75, 9]),
    # One brick below the anchor is no switch, and floor(-1) leaves the anchor.
    (lambda: q.RenkoTrailingStop(1.0), [10, 9], [9, 9]),
])
def test_price_stop_examples(make, feed, want):
    assert_rows(updates(make(), [float(x) for x in feed]), [float(x) for x in want])


FLAT = [hlc(7.5, 7.5, 7.5)] * 40


@pytest.mark.parametrize("make, cs, want", [
    (lambda: q.Nrtr(50.0), closes([100, 120, 50, 40, 70]),
     [(50.0, 1.0), (60.0, 1.0), (75.0, -1.0), (60.0, -1.0), (35.0, 1.0)]),
    (lambda: q.Nrtr(50.0), closes([100, 50]), [(50.0, 1.0), (50.0, 1.0)]),  # a close on the stop keeps the side
    (lambda: q.TimeBasedStop(4), closes([1, 2, 3, 4, 5, 6]), [0.25, 0.5, 0.75, 1.0, 1.0, 1.0]),
    (lambda: q.TimeBasedStop(1), closes([1, 2]), [1.0, 1.0]),
    (lambda: q.ModifiedMaStop(3), closes([1, 2, 3]), [None, None, (2.0, 1.0)]),
    (lambda: q.ModifiedMaStop(3), closes([3, 2, 1]), [None, None, (2.0, -1.0)]),  # close below the seed average
    (lambda: q.ModifiedMaStop(1), closes([5, 5, 3, 4]), [(5.0, 1.0), (5.0, 1.0), (3.0, -1.0), (4.0, 1.0)]),
    (lambda: q.ChandeKrollStop(1, 1.0, 1), [hlc(12, 10, 11)], [(12.0, 10.0)]),
    (lambda: q.SuperTrend(1, 2.0), [hlc(12, 10, 11)], [(7.0, 1.0)]),
    (lambda: q.AtrTrailingStop(1, 3.0), [hlc(12, 10, 11)], [5.0]),
    (lambda: q.ChandelierExit(1, 2.0), [hlc(12, 10, 11)], [(8.0, 14.0)]),
    # A close on the previous stop puts the stop above it; a close above it
    # after a close at or below it puts the stop below.
    (lambda: q.AtrTrailingStop(1, 1.0), [hlc(11, 9, 10), hlc(8, 8, 8), hlc(12, 12, 12)], [8.0, 10.0, 8.0]),
    # Long until the close falls below the old extreme less this bar's loss;
    # short, a close exactly at extreme + loss does not reverse.
    (lambda: q.VoltyStop(1, 1.0), [hlc(11, 9, 10), hlc(8, 8, 8), hlc(6.5, 5, 6), hlc(12, 12, 12)],
     [8.0, 8.0, 9.0, 12.0]),
    # The first bar gives the starting stop itself (no increment yet); the
    # reversal bar gives the restarted stop with the new direction.
    (lambda: q.AtrRatchet(1, 2.0, 0.5), [hlc(11, 9, 10), hlc(12, 10, 11), hlc(8, 6, 6.5), hlc(7, 5, 6)],
     [(6.0, 1.0), (7.0, 1.0), (16.5, -1.0), (15.5, -1.0)]),
    (lambda: q.KaseDevStop(2, 1.0), [hlc(10, 8, 9), hlc(11, 9, 10), hlc(13, 10, 12)],
     [None, None, (13.0 - (3.5 + math.sqrt(0.5)), 1.0)]),
    # Rising lows never penetrate: the long stop is the bar's own low.
    (lambda: q.ElderSafeZone(2, 2.0), [hlc(11, 9, 10), hlc(12, 10, 11), hlc(13, 11, 12), hlc(14, 12, 13)],
     [None, None, (11.0, 1.0), (12.0, 1.0)]),
    # Flat bars: ATR and ranges 0, every stop on the price, no reversal.
    (lambda: q.SuperTrend(3, 3.0), FLAT, [None] * 2 + [(7.5, 1.0)] * 38),
    (lambda: q.ChandelierExit(4, 3.0), FLAT, [None] * 3 + [(7.5, 7.5)] * 37),
    (lambda: q.ChandeKrollStop(3, 1.0, 2), FLAT, [None] * 3 + [(7.5, 7.5)] * 37),
    (lambda: q.KaseDevStop(3, 1.0), FLAT, [None] * 3 + [(7.5, 1.0)] * 37),
    (lambda: q.AtrRatchet(2, 4.0, 0.1), FLAT, [None] + [(7.5, 1.0)] * 39),
])
def test_candle_examples(make, cs, want):
    assert_rows(updates(make(), cs), want)
    assert_rows(make().batch(*columns(cs)), want)


def test_supertrend_ties_and_flips():
    """Down after the second bar; a close exactly on the final upper band keeps
    it down, one unit in the last place above flips it up onto that bar's
    final lower band."""
    on = [hlc(11, 9, 10), hlc(10, 6, 7), hlc(12, 12, 12)]
    above = math.nextafter(12.0, INF)
    got = updates(q.SuperTrend(1, 1.0), on + [hlc(above, above, above)])
    want = ref_supertrend(on + [hlc(above, above, above)], 1, 1.0)
    assert_rows(got, want)
    assert [d for _, d in got] == [1.0, -1.0, -1.0, 1.0]
    assert got[2][0] == 12.0
    # The upper band does not loosen while the previous close stays under it.
    assert got[1][0] == 12.0


def test_supertrend_huge_candles_keep_a_finite_midpoint():
    h, lo = 1.7e308, 1.6e308
    (value, direction), = updates(q.SuperTrend(1, 1.0), [hlc(h, lo, lo)])
    assert direction == 1.0 and math.isfinite(value)
    assert same(value, (h * 0.5 + lo * 0.5) - (h - lo))


def test_yoyo_exit_freezes_and_reenters():
    y = q.YoyoExit(1, 1.0)
    cs = [hlc(11, 9, 10), hlc(8, 8, 8), hlc(7.9, 7.9, 7.9), hlc(8.5, 8.5, 8.5), hlc(12, 12, 12)]
    got = []
    for c in cs:
        got.append((y.update(c), y.in_trade))
    assert got == [(8.0, True), (8.0, True), (8.0, False), (8.0, False), (8.5, True)]
    assert [t for _, t in ref_yoyo(cs, 1, 1.0)] == [t for _, t in got]
    y.reset()
    assert y.in_trade is True and not y.is_ready()


def test_yoyo_in_trade_follows_a_batch():
    cs = rough(300, 8)
    y = q.YoyoExit(2, 0.9)
    y.batch(*columns(cs))
    assert y.in_trade is ref_yoyo(cs, 2, 0.9)[-1][1]


def test_time_based_stop_batch_continues_and_keeps_rows_before_a_bad_one():
    t = q.TimeBasedStop(4)
    updates(t, closes([1, 2]))
    assert list(t.batch([1, 2, 3], [1, 2, 3], [1, 2, 3])) == [0.75, 1.0, 1.0]
    t = q.TimeBasedStop(4)
    with pytest.raises(ValueError, match="^invalid candle: high must be >= low$"):
        t.batch([1.0, 1.0, 1.0], [1.0, 2.0, 1.0], [1.0, 1.0, 1.0])
    assert t.update(bar(1.0)) == 0.5  # the first row was counted


def test_chande_kroll_short_batch_still_advances():
    cs = rough(40, 9)
    k = q.ChandeKrollStop(10, 1.0, 9)
    res = k.batch(*columns(cs[:17]))
    assert all(math.isnan(v) for row in res for v in row)
    assert k.update(cs[17]) is not None
    assert same(k.update(cs[18]), ref_chande_kroll(cs[:19], 10, 1.0, 9)[-1])


STAIRS = ([hlc(50 - i, 48 - i, 49 - i) for i in range(30)] + [hlc(20 + i, 18 + i, 19 + i) for i in range(30)]
          + [hlc(40, 38, 39)] * 8 + [hlc(41, 38, 40), hlc(40, 37, 39)] * 6)


@pytest.mark.parametrize("make, ref", [
    (lambda: q.ChandelierExit(5, 1.0), lambda cs: ref_chandelier(cs, 5, 1.0)),
    (lambda: q.ChandeKrollStop(4, 0.5, 3), lambda cs: ref_chande_kroll(cs, 4, 0.5, 3)),
])
def test_window_extremes_on_stairs_and_plateaus(make, ref):
    """Falling highs leave the window as its highest value every bar, rising
    lows as its lowest; plateaus and alternations leave equal values."""
    assert_rows(updates(make(), STAIRS), ref(STAIRS))
    assert_rows(make().batch(*columns(STAIRS)), ref(STAIRS))


def test_chandelier_window_holds_the_last_period_candles():
    """A spike high is the highest high for exactly `period` candles."""
    cs = [hlc(10, 9, 9.5)] * 3 + [hlc(30, 9, 9.5)] + [hlc(10, 9, 9.5)] * 6
    got = updates(q.ChandelierExit(3, 1.0), cs)
    assert_rows(got, ref_chandelier(cs, 3, 1.0))
    spiked = [i for i, r in enumerate(got) if r is not None and r[0] > 15]
    assert spiked == [3, 4, 5]


# ---------------------------------------------------------------- huge penetrations leave the window


@pytest.mark.parametrize("n, dev", [(30, 1.0), (7, 2.0), (2, 0.5)])
@pytest.mark.parametrize("spike", [1e15, 1e6])
def test_kase_reads_the_ranges_it_holds_once_a_huge_bar_has_left(n, dev, spike):
    """A huge bar in the window at a re-centring pulls the pivot of the range
    sums far from the ranges that stay. Once its two ranges have left, the
    stop is what the mean and deviation of the ranges held give, not what the
    sums about that pivot cancel to."""
    cs = list(ROUGH[:320])
    cs[150] = hlc(spike, cs[150][2], cs[150][3])
    got = updates(q.KaseDevStop(n, dev), cs)
    assert_rows(q.KaseDevStop(n, dev).batch(*columns(cs)), got)
    want = ref_kase(cs, n, dev, exact=True)
    for i in range(152 + n, len(cs)):
        assert all(math.isclose(a, b, rel_tol=1e-9, abs_tol=1e-9) for a, b in zip(got[i], want[i])), (i, got[i], want[i])



def test_elder_sums_recover_once_huge_penetrations_leave():
    """Penetrations near the largest double overflow the running sums (and an
    infinite one leaves inf - inf behind). Once they have left the window the
    sums are taken from the window again and the stop is finite."""
    big = 1.7e308
    cs = ([hlc(10 + i % 4, 7 + i % 3, 9) for i in range(20)] + [hlc(big, big, big), hlc(10, -big, 9), hlc(11, 8, 9), hlc(10, -big, 9)]
          + [hlc(22 + i, 18 + i - 2 * (i % 2), 20 + i) for i in range(12)])
    got = updates(q.ElderSafeZone(3, 1.0), cs)
    assert_rows(got, ref_elder(cs, 3, 1.0, resum=True))
    assert all(math.isfinite(v) for r in got[-6:] for v in r)
    # Left to themselves, the running sums would stay non-finite for good.
    stale = ref_elder(cs, 3, 1.0, resum=False)
    assert not all(math.isfinite(v) for r in stale[-6:] for v in r)
