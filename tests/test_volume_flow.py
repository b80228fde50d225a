"""Volume-weighted prices, volume oscillators and per-bar volume measures:
independent references over mixed candles, the worked examples as tables, and
the rules particular to each class."""

import math
import random
from collections import deque

import pytest

import quorix as q
from contract import as_rows, assert_rows, blank, candles, update_rows as updates
from helpers import Ema, Sma, dwarfs, sum_from_zero

NAN, INF = math.nan, math.inf


def c(o, h, lo, cl, v):
    return (o, h, lo, cl, v, 0)


def hlcv(h, lo, cl, v):
    """A candle opening at its close."""
    return (cl, h, lo, cl, v, 0)


def mixed(n, seed=17):
    """Valid candles with the awkward cases mixed in: prices on a coarse grid
    (equal closes and typical prices, flat bars) and some zero volumes."""
    rnd = random.Random(seed)
    out, cl = [], 50.0
    for _ in range(n):
        o = cl
        cl = max(1.0, round(o + rnd.choice((-1.0, -0.5, 0.0, 0.0, 0.5, 1.0)), 1))
        flat = rnd.random() < 0.1
        h = max(o, cl) + (0.0 if flat else round(rnd.random(), 1))
        lo = min(o, cl) - (0.0 if flat else round(rnd.random(), 1))
        if flat:
            o = cl = h = lo
        v = 0.0 if rnd.random() < 0.15 else round(rnd.uniform(1.0, 500.0), 1)
        out.append((o, h, lo, cl, v, 0))
    return out


def huge(n, seed=29):
    """Mixed candles where a few volumes and prices come close to the largest
    double, so products and window sums overflow and the values later leave."""
    cs = mixed(n, seed)
    for i in (10, 11, 40):
        o, h, lo, cl, v, t = cs[i]
        cs[i] = (o, h, lo, cl, 1.7e308, t)
    cs[25] = (0.0, 1.5e308, -1.5e308, 1.0e308, 3.0, 0)
    return cs


STREAMS = [candles(300, seed=23), mixed(300), huge(120)]


# ---------------------------------------------------------------- references
# Written from the rules alone.


def tp(x):
    return ((x[1] + x[2]) + x[3]) / 3.0


def ref_vwap(cs):
    pv = vol = 0.0
    out = []
    for x in cs:
        pv = tp(x) * x[4] + pv
        vol = x[4] + vol
        out.append(pv / vol if vol != 0.0 else None)
    return out


def ref_rolling_vwap(cs, n):
    """Both sums re-summed from -0.0 every n candles, and also at once when the
    candle leaving (by the larger of |pv| and its volume) dwarfs every candle
    kept."""
    win, pv, vol, since, out = deque(), 0.0, 0.0, 0, []
    for x in cs:
        e = (tp(x) * x[4], x[4])
        gone = win.popleft() if len(win) == n else None
        if gone is not None:
            pv, vol = pv - gone[0], vol - gone[1]
        win.append(e)
        pv, vol, since = e[0] + pv, e[1] + vol, since + 1
        mag = lambda t: max(abs(t[0]), abs(t[1]))
        if gone is not None and dwarfs(mag(gone), [mag(t) for t in win]):
            pv = vol = -0.0
            for a, b in win:
                pv, vol = pv + a, vol + b
        if since == n:
            pv = vol = -0.0
            for a, b in win:
                pv, vol = pv + a, vol + b
            since = 0
        # A window without volume has no average, whatever residue the sums keep.
        held = any(b != 0.0 for _, b in win)
        out.append(pv / vol if len(win) == n and held and vol != 0.0 else None)
    return out


def ref_volume_oscillator(cs, fast, slow):
    """An average whose window holds only zero volumes is 0, whatever residue
    its running sum keeps."""
    f, s, run, out = Sma(fast), Sma(slow), 0, []
    for x in cs:
        a, b = f(x[4]), s(x[4])
        run = run + 1 if x[4] == 0.0 else 0
        if a is None or b is None:
            out.append(None)
            continue
        a, b = 0.0 if run >= fast else a, 0.0 if run >= slow else b
        out.append(0.0 if b == 0.0 else ((a - b) * 100.0) / b)
    return out


class Vwma:
    """(price, volume) window; the three sums re-summed from -0.0 every n
    steps, and also at once when the pair leaving (by its largest term) dwarfs
    every pair kept; the weighted mean, or the plain mean of the prices when no
    volume."""

    def __init__(self, n):
        self.n, self.win, self.pv, self.vol, self.pr, self.since = n, deque(), 0.0, 0.0, 0.0, 0

    def resum(self):
        self.pv = self.vol = self.pr = -0.0
        for a, b in self.win:
            self.pv, self.vol, self.pr = self.pv + a * b, self.vol + b, self.pr + a

    def __call__(self, p, v):
        gone = self.win.popleft() if len(self.win) == self.n else None
        if gone is not None:
            a, b = gone
            self.pv, self.vol, self.pr = self.pv - a * b, self.vol - b, self.pr - a
        self.win.append((p, v))
        self.vol, self.pr, self.pv = v + self.vol, p + self.pr, p * v + self.pv
        mag = lambda t: max(abs(t[0] * t[1]), abs(t[0]), abs(t[1]))
        if gone is not None and dwarfs(mag(gone), [mag(t) for t in self.win]):
            self.resum()
        self.since += 1
        if self.since >= self.n:
            self.resum()
            self.since = 0
        if len(self.win) < self.n:
            return None
        held = any(b != 0.0 for _, b in self.win)
        return self.pv / self.vol if held and self.vol > 0.0 else self.pr / self.n


def ref_vw_macd(cs, fast, slow, signal):
    f, s, e, out = Vwma(fast), Vwma(slow), Ema(signal), []
    for x in cs:
        a, b = f(x[3], x[4]), s(x[3], x[4])
        if a is None or b is None:
            out.append(None)
            continue
        m = a - b
        sig = e(m)
        out.append(None if sig is None else (m, sig, m - sig))
    return out


def ref_kvo(cs, fast, slow):
    f, s, out = Ema(fast), Ema(slow), []
    prev, trend, cm = None, 0, 0.0
    for x in cs:
        h, lo, cl, v = x[1], x[2], x[3], x[4]
        total, dm = (h + lo) + cl, h - lo
        if prev is None:
            prev = (dm, total)
            out.append(None)
            continue
        new = 1 if total > prev[1] else -1 if total < prev[1] else trend
        cm = cm + dm if new == trend and trend != 0 else prev[0] + dm
        trend = new
        vf = 0.0
        if cm != 0.0:
            r = dm / cm
            r = r + -1.0
            r = r + r
            vf = (float(trend) * (abs(r) * v)) * 100.0
        prev = (dm, total)
        if not math.isfinite(vf):
            out.append(None)
            continue
        a, b = f(vf), s(vf)
        out.append(None if a is None or b is None else a - b)
    return out


def ref_vzo(cs, n):
    a, b, pc, out = Ema(n), Ema(n), None, []
    for x in cs:
        cl, v = x[3], x[4]
        if pc is None:
            pc = cl
            out.append(None)
            continue
        sv = v if cl > pc else -v if cl < pc else 0.0
        pc = cl
        s, t = a(sv), b(v)
        out.append(None if s is None or t is None else 0.0 if t == 0.0 else (s * 100.0) / t)
    return out


def ref_force(cs, n):
    e, pc, out = Ema(n), None, []
    for x in cs:
        if pc is None:
            pc = x[3]
            out.append(None)
            continue
        raw, pc = (x[3] - pc) * x[4], x[3]
        out.append(e(raw))
    return out


def ref_demand(cs, n):
    alpha = 2.0 / (n + 1.0)
    buy, sell = Ema(1, alpha), Ema(1, alpha)
    vols, ranges, vsum, rsum, last, prev, out = deque(), deque(), 0.0, 0.0, 0.0, None, []
    for x in cs:
        h, lo, cl, v = x[1], x[2], x[3], x[4]
        gone = vols.popleft() if len(vols) == n else None
        if gone is not None:
            vsum = vsum - gone
        vols.append(v)
        vsum = vsum + v
        if (gone is not None and dwarfs(gone, vols)) or not math.isfinite(vsum):
            vsum = sum_from_zero(vols)
        p, prev = prev, x
        if p is None:
            out.append(None)
            continue
        rng = max(h, p[1]) - min(lo, p[2])
        gone = ranges.popleft() if len(ranges) == n else None
        if gone is not None:
            rsum = rsum - gone
        ranges.append(rng)
        rsum = rng + rsum
        if (gone is not None and dwarfs(gone, ranges)) or not math.isfinite(rsum):
            rsum = sum_from_zero(ranges)
        if len(ranges) < n:
            out.append(None)
            continue
        av, ar = vsum / n, rsum / n
        p0 = ((p[3] + p[3]) + (p[1] + p[2])) * 0.25
        p1 = ((cl + cl) + (h + lo)) * 0.25
        if av == 0.0 or ar == 0.0 or p0 == 0.0 or p1 == 0.0:
            out.append(last)
            continue
        dp = (p1 - p0) / min(p1, p0)
        vr = v / av
        e = ((p1 * 3.0) / ar) * abs(dp)
        e = e if e <= 88.0 else 88.0
        damped = vr / math.exp(e)
        bp, sp = (vr, damped) if dp > 0 else (damped, vr)
        b, s = buy(bp), sell(sp)
        last = (1.0 - s / b) * 100.0 if b > s else (1.0 - b / s) * -100.0 if s > b else 0.0
        out.append(last)
    return out


def ref_box(cs, n, height):
    avg, out = Sma(n), []
    for x in cs:
        a = avg(x[4])
        out.append(None if a is None else (height(x), x[4] / a if a > 0.0 else 0.0))
    return out


def ref_mfi_bar(cs):
    return [None if x[4] == 0.0 else (x[1] - x[2]) / x[4] for x in cs]


def ref_intensity(cs):
    out = []
    for o, h, lo, cl, v, _ in cs:
        r = h - lo
        out.append(((((cl + cl) - h) - lo) * v) / r if r > 0.0 else 0.0)
    return out


def ref_better_volume(cs, n):
    win, out = deque(maxlen=n), []
    for o, h, lo, cl, v, _ in cs:
        r = h - lo
        prod = v * r
        ratio = v / r if r != 0.0 else (NAN if v == 0.0 else INF)
        win.append((v, prod, r > 0.0, ratio))
        if len(win) < n:
            out.append(None)
            continue
        mp, mv, mr = -INF, INF, -INF
        for ev, ep, eh, er in list(win)[:-1]:
            mp = ep if ep > mp else mp
            mv = ev if ev < mv else mv
            if eh and er > mr:
                mr = er
        climax, churn = prod > mp, r > 0.0 and ratio > mr
        out.append(4.0 if climax and churn else (3.0 if cl >= o else -3.0) if climax
                   else 2.0 if churn else 1.0 if v < mv else 0.0)
    return out


def ref_eom(cs, n, divisor):
    win, total, since, pm, out = deque(), 0.0, 0, None, []
    for x in cs:
        h, lo, v = x[1], x[2], x[4]
        half = 8.988465674311579e307
        mid = (h + lo) * 0.5 if abs(h) <= half and abs(lo) <= half else h * 0.5 + lo * 0.5
        if pm is None:
            pm = mid
            out.append(None)
            continue
        xv = (((mid - pm) * (h - lo)) * divisor) / v if v != 0.0 else 0.0
        pm = mid
        gone = win.popleft() if len(win) == n else None
        if gone is not None:
            total = total - gone
        win.append(xv)
        total, since = xv + total, since + 1
        if (gone is not None and dwarfs(gone, win)) or not math.isfinite(total):
            total = sum_from_zero(win)
        if since == n:
            total = -0.0
            for w in win:
                total += w
            since = 0
        out.append(total / n if len(win) == n else None)
    return out


def ref_tsv(cs, n):
    win, total, pc, out = deque(), 0.0, None, []
    for x in cs:
        if pc is None:
            pc = x[3]
            out.append(None)
            continue
        p, pc = x[4] * (x[3] - pc), x[3]
        gone = win.popleft() if len(win) == n else None
        if gone is not None:
            total = total - gone
        win.append(p)
        total = p + total
        if (gone is not None and dwarfs(gone, win)) or not math.isfinite(total):
            total = sum_from_zero(win)
        out.append(total if len(win) == n else None)
    return out


def ref_volume_rsi(cs, n):
    pv, ar, af, rs, fs, k, out = None, None, None, 0.0, 0.0, 0, []
    for x in cs:
        v = x[4]
        if pv is None:
            pv = v
            out.append(None)
            continue
        d, pv = v - pv, v
        rise, fall = (d if d > 0 else 0.0), (-d if d < 0 else 0.0)
        if ar is not None:
            ar, af = (ar * (n + -1.0) + rise) / n, (af * (n + -1.0) + fall) / n
        else:
            rs, fs, k = rs + rise, fs + fall, k + 1
            if k != n:
                out.append(None)
                continue
            ar, af = rs / n, fs / n
        t = af + ar
        out.append(50.0 if t == 0.0 else ar / t * 100.0)
    return out


REFERENCES = [
    # (constructor, reference)
    (lambda: q.VWAP(), ref_vwap),
    (lambda: q.AnchoredVWAP(), ref_vwap),
    (lambda: q.RollingVWAP(1), lambda cs: ref_rolling_vwap(cs, 1)),
    (lambda: q.RollingVWAP(7), lambda cs: ref_rolling_vwap(cs, 7)),
    (lambda: q.VolumeOscillator(1, 2), lambda cs: ref_volume_oscillator(cs, 1, 2)),
    (lambda: q.VolumeOscillator(3, 8), lambda cs: ref_volume_oscillator(cs, 3, 8)),
    (lambda: q.VolumeWeightedMacd(), lambda cs: ref_vw_macd(cs, 12, 26, 9)),
    (lambda: q.VolumeWeightedMacd(2, 3, 2), lambda cs: ref_vw_macd(cs, 2, 3, 2)),
    (lambda: q.KVO(), lambda cs: ref_kvo(cs, 34, 55)),
    (lambda: q.KVO(2, 5), lambda cs: ref_kvo(cs, 2, 5)),
    (lambda: q.VZO(), lambda cs: ref_vzo(cs, 14)),
    (lambda: q.VZO(1), lambda cs: ref_vzo(cs, 1)),
    (lambda: q.ForceIndex(), lambda cs: ref_force(cs, 13)),
    (lambda: q.ForceIndex(1), lambda cs: ref_force(cs, 1)),
    (lambda: q.DemandIndex(), lambda cs: ref_demand(cs, 10)),
    (lambda: q.DemandIndex(1), lambda cs: ref_demand(cs, 1)),
    (lambda: q.Equivolume(4), lambda cs: ref_box(cs, 4, lambda x: x[1] - x[2])),
    (lambda: q.CandleVolume(4), lambda cs: ref_box(cs, 4, lambda x: x[3] - x[0])),
    (lambda: q.MarketFacilitationIndex(), ref_mfi_bar),
    (lambda: q.IntradayIntensity(), ref_intensity),
    (lambda: q.BetterVolume(), lambda cs: ref_better_volume(cs, 14)),
    (lambda: q.BetterVolume(2), lambda cs: ref_better_volume(cs, 2)),
    (lambda: q.EaseOfMovement(), lambda cs: ref_eom(cs, 14, 1e8)),
    (lambda: q.EaseOfMovement(3, 0.5), lambda cs: ref_eom(cs, 3, 0.5)),
    (lambda: q.TSV(), lambda cs: ref_tsv(cs, 18)),
    (lambda: q.TSV(2), lambda cs: ref_tsv(cs, 2)),
    (lambda: q.VolumeRsi(), lambda cs: ref_volume_rsi(cs, 14)),
    (lambda: q.VolumeRsi(1), lambda cs: ref_volume_rsi(cs, 1)),
]


@pytest.mark.parametrize("make, ref", REFERENCES, ids=[f"{m().name()}-{i}" for i, (m, _) in enumerate(REFERENCES)])
def test_against_reference(make, ref):
    for cs in STREAMS:
        assert_rows(updates(make(), cs), ref(cs))


def test_windows_never_rebuilt_recover_after_overflow():
    """TSV's and DemandIndex's sums are never rebuilt for ordinary input; once
    huge values have made one non-finite (or leave it) it is re-summed from
    its window, so the class gives finite values again when those values have
    left."""
    cs = huge(120)
    for obj in (q.TSV(2), q.DemandIndex(3)):
        out = updates(obj, cs)
        assert all(math.isfinite(v) for v in out[50:]), obj.name()
    tsv = updates(q.TSV(2), [hlcv(1, 1, 1, 1), hlcv(3, 3, 3, 1.7e308), hlcv(3, 3, 3, 1), hlcv(4, 4, 4, 1),
                             hlcv(6, 6, 6, 1)])
    assert tsv[2:] == [INF, 1.0, 3.0]  # the infinite product left with the third bar


# ---------------------------------------------------------------- worked examples

VWAP_BARS = [hlcv(12, 9, 12, 0), hlcv(12, 9, 9, 2), hlcv(15, 12, 12, 2)]
ROLLING_BARS = [hlcv(11, 9, 10, 1), hlcv(12, 10, 11, 1), hlcv(13, 11, 12, 2), hlcv(14, 12, 13, 1)]
BETTER_BASE = [c(1, 2, 1, 2, 100), c(1, 2, 1, 2, 100)]

EXAMPLES = [
    # (constructor, candles, expected outputs)
    (lambda: q.VWAP(), VWAP_BARS, [None, 10.0, 11.5]),
    (lambda: q.RollingVWAP(3), ROLLING_BARS, [None, None, 11.25, 12.0]),
    (lambda: q.RollingVWAP(2), [hlcv(2, 1, 1, 0), hlcv(2, 1, 2, 0)], [None, None]),
    (lambda: q.VolumeOscillator(1, 3), [hlcv(1, 1, 1, v) for v in (10, 20, 30)], [None, None, 50.0]),
    (lambda: q.VolumeOscillator(1, 2), [hlcv(1, 1, 1, 0)] * 3, [None, 0.0, 0.0]),
    (lambda: q.VolumeOscillator(1, 2), [hlcv(1, 1, 1, 100.0)] * 3, [None, 0.0, 0.0]),
    (lambda: q.KVO(1, 2), [hlcv(3, 1, 2, 10)] * 4, [None, None, 0.0, 0.0]),
    (lambda: q.KVO(1, 2), [hlcv(x, x, x, 10) for x in (1, 2, 3, 4)], [None, None, 0.0, 0.0]),
    (lambda: q.VZO(1), [hlcv(x, x, x, 1.0) for x in (1, 2, 3)], [None, 100.0, 100.0]),
    (lambda: q.VZO(2), [hlcv(x, x, x, 1.0) for x in (5, 4, 3, 2)], [None, None, -100.0, -100.0]),
    (lambda: q.VZO(1), [hlcv(x, x, x, 0.0) for x in (1, 2, 1)], [None, 0.0, 0.0]),
    (lambda: q.ForceIndex(2), [hlcv(10, 10, 10, 5), hlcv(12, 12, 12, 100), hlcv(11, 11, 11, 50)],
     [None, None, 75.0]),
    (lambda: q.ForceIndex(1), [hlcv(10, 10, 10, 5), hlcv(12, 12, 12, 100), hlcv(12, 12, 12, 7),
                               hlcv(11, 11, 11, 0)], [None, 200.0, 0.0, 0.0]),
    (lambda: q.DemandIndex(2), [hlcv(10, 8, 9, 0)] * 4, [None, None, 0.0, 0.0]),
    (lambda: q.DemandIndex(1), [hlcv(5, 5, 5, 10)] * 3, [None, 0.0, 0.0]),
    (lambda: q.DemandIndex(1), [hlcv(1, -1, 0, 10), hlcv(1, -1, 0, 10)], [None, 0.0]),
    (lambda: q.Equivolume(1), [hlcv(12, 9, 10, 5), hlcv(12, 12, 12, 0)], [(3.0, 1.0), (0.0, 0.0)]),
    (lambda: q.Equivolume(2), [hlcv(12, 9, 10, 5), hlcv(12, 10, 10, 15), hlcv(13, 10, 12, 0)],
     [None, (2.0, 1.5), (3.0, 0.0)]),
    (lambda: q.CandleVolume(1), [c(12, 12, 9, 10, 4)], [(-2.0, 1.0)]),
    (lambda: q.MarketFacilitationIndex(), [hlcv(12, 9, 10, 6), hlcv(5, 5, 5, 2), hlcv(5, 4, 4, 0),
                                           hlcv(5, 4, 4, -0.0)], [0.5, 0.0, None, None]),
    (lambda: q.IntradayIntensity(), [hlcv(3, 1, x, 10) for x in (3, 1, 2)] + [hlcv(4, 4, 4, 9)],
     [10.0, -10.0, 0.0, 0.0]),
    (lambda: q.BetterVolume(3), BETTER_BASE + [c(2, 3, 1, 1.5, 300)], [None, None, 4.0]),
    (lambda: q.BetterVolume(3), BETTER_BASE + [c(1, 3, 1, 1, 100)], [None, None, 3.0]),
    (lambda: q.BetterVolume(3), BETTER_BASE + [c(3, 3, 1, 1, 100)], [None, None, -3.0]),
    (lambda: q.BetterVolume(3), BETTER_BASE + [c(1, 2, 1, 2, 50)], [None, None, 1.0]),
    (lambda: q.BetterVolume(3), BETTER_BASE + [c(2, 2, 1, 1, 100)], [None, None, 0.0]),
    (lambda: q.BetterVolume(3), [c(2, 2, 2, 2, 100)] * 2 + [c(2, 3, 2, 3, 50)], [None, None, 4.0]),
    (lambda: q.BetterVolume(3), [c(1, 3, 1, 3, 100)] * 2 + [c(2, 3, 2, 3, 150)], [None, None, 2.0]),
    (lambda: q.BetterVolume(1), [c(1, 2, 1, 2, 5), c(2, 2, 2, 2, 5)], [4.0, 3.0]),
    (lambda: q.EaseOfMovement(1, 1.0), [hlcv(10, 8, 9, 100), hlcv(12, 10, 11, 200)], [None, 0.02]),
    (lambda: q.EaseOfMovement(1, 1.0), [hlcv(10, 8, 9, 100), hlcv(12, 10, 11, 0)], [None, 0.0]),
    (lambda: q.EaseOfMovement(1, 1.0), [hlcv(1e308, 9e307, 9e307, 1), hlcv(1, 0, 0, 1)], [None, -9.5e307]),
    (lambda: q.TSV(1), [hlcv(x, x, x, v) for x, v in ((10, 1), (11, 2), (9, 3))], [None, 2.0, -6.0]),
    (lambda: q.TSV(2), [hlcv(x, x, x, v) for x, v in ((10, 1), (11, 2), (11, 3), (9, 4))],
     [None, None, 2.0, -8.0]),
    (lambda: q.VolumeRsi(2), [hlcv(1, 1, 1, v) for v in (100, 110, 100, 130)], [None, None, 50.0, 87.5]),
    (lambda: q.VolumeRsi(2), [hlcv(1, 1, 1, 7)] * 4, [None, None, 50.0, 50.0]),
    (lambda: q.VolumeRsi(2), [hlcv(1, 1, 1, v) for v in (1, 2, 3, 4)], [None, None, 100.0, 100.0]),
    (lambda: q.VolumeRsi(2), [hlcv(1, 1, 1, v) for v in (4, 3, 2, 1)], [None, None, 0.0, 0.0]),
    (lambda: q.VolumeRsi(1), [hlcv(1, 1, 1, v) for v in (1, 2, 1, 1)], [None, 100.0, 0.0, 50.0]),
]


@pytest.mark.parametrize("make, cs, want", EXAMPLES, ids=[f"{m().name()}-{i}" for i, (m, _, _) in enumerate(EXAMPLES)])
def test_worked_examples(make, cs, want):
    assert updates(make(), cs) == want


@pytest.mark.parametrize("bars, want", [
    ([hlcv(10, 8, 9, 100), hlcv(12, 10, 11, 100)], 84.0120),
    ([hlcv(10, 8, 9, 100), hlcv(8, 6, 7, 100)], -77.6870),
])
def test_demand_index_examples(bars, want):
    out = updates(q.DemandIndex(1), bars)
    assert out[0] is None and round(out[1], 4) == want


def test_demand_index_caps_the_damping():
    """A move whose k * |dp| is beyond 88 damps the other side by exp(88)."""
    out = updates(q.DemandIndex(1), [hlcv(1, 1, 1, 100), hlcv(100, 90, 95, 100)])
    assert out[1] == (1.0 - (1.0 / math.exp(88.0)) / 1.0) * 100.0


def test_vwap_readiness_and_no_restart():
    v = q.VWAP()
    v.update(VWAP_BARS[0])
    assert not v.is_ready()
    v.update(VWAP_BARS[1])
    assert v.is_ready()
    # timestamps on other days keep one running average
    day = 86_400_000
    a, b = q.VWAP(), q.VWAP()
    cs = candles(20)
    assert updates(a, cs) == updates(b, [x[:5] + (i * day,) for i, x in enumerate(cs)])


def test_anchored_vwap_set_anchor():
    a = q.AnchoredVWAP()
    updates(a, candles(5))
    assert a.set_anchor() is None
    assert a.is_ready()  # nothing changes until the next candle
    a.set_anchor()
    assert a.update(hlcv(12, 9, 9, 2)) == 10.0
    assert a.update(hlcv(15, 12, 12, 2)) == 11.5
    # an anchor followed by a zero-volume candle: no value and not ready
    a.set_anchor()
    assert a.update(hlcv(12, 9, 12, 0)) is None and not a.is_ready()
    assert a.update(hlcv(12, 9, 9, 2)) == 10.0 and a.is_ready()
    # reset drops a pending anchor
    a.set_anchor()
    a.reset()
    fresh, cs = q.AnchoredVWAP(), candles(8)
    assert updates(a, cs) == updates(fresh, cs)


def test_anchored_vwap_anchor_in_batches():
    """A batch after set_anchor starts at its own first row; a failing batch
    keeps the anchor its first row consumed."""
    cs = candles(30)
    cols = [[x[k] for x in cs[10:]] for k in (1, 2, 3, 4)]
    a = q.AnchoredVWAP()
    updates(a, cs[:10])
    a.set_anchor()
    assert_rows(a.batch(*cols), updates(q.VWAP(), cs[10:]))
    b = q.AnchoredVWAP()
    updates(b, cs[:10])
    b.set_anchor()
    bad = [list(col) for col in cols]
    bad[3][2] = -1.0
    with pytest.raises(ValueError, match="invalid candle: volume must be non-negative"):
        b.batch(*bad)
    twin = q.VWAP()
    updates(twin, cs[10:12])
    assert updates(b, cs[12:]) == updates(twin, cs[12:])


def test_rolling_vwap_readiness():
    r = q.RollingVWAP(2)
    updates(r, [hlcv(2, 1, 1, 0), hlcv(2, 1, 2, 0)])
    assert not r.is_ready()
    r.update(hlcv(2, 1, 2, 3))
    assert r.is_ready()


def test_vw_macd_zero_volumes_use_plain_means():
    """With no volume both legs fall back to the mean closes, so the MACD line
    is the difference of two simple averages."""
    closes = [10.0, 12.0, 11.0, 15.0, 14.0, 13.0]
    out = updates(q.VolumeWeightedMacd(2, 3, 1), [hlcv(x, x, x, 0.0) for x in closes])
    for i in range(2, len(closes)):
        m = sum(closes[i - 1:i + 1]) / 2 - sum(closes[i - 2:i + 1]) / 3
        assert out[i][0] == pytest.approx(m, abs=1e-12)
        assert out[i][1] == out[i][0] and out[i][2] == 0.0
    batch = q.VolumeWeightedMacd(2, 3, 2).batch(closes, [0.0] * 6)
    assert batch.shape == (6, 3) and all(math.isnan(v) for r in as_rows(batch)[:3] for v in r)


def test_force_index_overflowed_force_is_skipped():
    f = q.ForceIndex(1)
    assert f.update(hlcv(-1.5e308, -1.5e308, -1.5e308, 1)) is None
    assert f.update(hlcv(1.5e308, 1.5e308, 1.5e308, 1)) is None and not f.is_ready()
    assert f.update(hlcv(1.4e308, 1.4e308, 1.4e308, 1)) == (1.4e308 - 1.5e308) * 1


def test_kvo_overflowed_force_is_skipped():
    """The second bar's force overflows and steps neither average, so the slow
    one seeds a bar later than usual."""
    bars = [hlcv(1, 0, 0.5, 1), hlcv(2, 0, 1, 1.7e308), hlcv(3, 0, 2, 1), hlcv(4, 0, 3, 1)]
    out = updates(q.KVO(1, 2), bars)
    assert out[:3] == [None, None, None] and out[3] is not None


def test_market_facilitation_index_readiness():
    m = q.MarketFacilitationIndex()
    m.update(hlcv(3, 1, 2, 0))
    assert not m.is_ready()
    m.update(hlcv(3, 1, 2, 4))
    m.update(hlcv(3, 1, 2, 0))
    assert m.is_ready()
    assert list(q.MarketFacilitationIndex().batch([3, 3], [1, 1], [0.0, 2.0]))[1] == 1.0
    assert math.isnan(q.MarketFacilitationIndex().batch([3], [1], [0.0])[0])


def test_candle_volume_column_set():
    """open 5 and close 3 form a row with high 5 and low 3."""
    out = as_rows(q.CandleVolume(1).batch([5.0, 3.0], [3.0, 3.5], [2.0, 0.0]))
    assert out == [(-2.0, 1.0), (0.5, 0.0)]


def test_volume_rsi_ignores_the_close_column():
    vols = [float(v) for v in (5, 9, 4, 4, 12, 1, 7)]
    a = list(q.VolumeRsi(2).batch([1.0] * 7, vols))
    b = list(q.VolumeRsi(2).batch([float(i) for i in range(7)], vols))
    assert a[2:] == b[2:]
    with pytest.raises(ValueError, match="^invalid candle: open, high, low, close must all be finite$"):
        q.VolumeRsi(2).batch([1.0, NAN], [1.0, 2.0])


@pytest.mark.parametrize("make, n", [
    (lambda: q.VolumeRsi(3), 2), (lambda: q.EaseOfMovement(3), 3), (lambda: q.Equivolume(3), 2),
    (lambda: q.DemandIndex(3), 3), (lambda: q.BetterVolume(3), 1), (lambda: q.TSV(3), 2)])
def test_reset_mid_warmup_discards_partial_state(make, n):
    cs = candles(40, seed=4)
    a = make()
    updates(a, candles(n, seed=9))
    a.reset()
    assert updates(a, cs) == updates(make(), cs)


# ---------------------------------------------------------------- long column batches

COLUMNS = {
    "VWAP": ("high", "low", "close", "volume"), "AnchoredVWAP": ("high", "low", "close", "volume"),
    "RollingVWAP": ("high", "low", "close", "volume"), "VolumeOscillator": ("volume",),
    "VolumeWeightedMacd": ("close", "volume"), "KVO": ("high", "low", "close", "volume"),
    "VZO": ("close", "volume"), "ForceIndex": ("close", "volume"),
    "DemandIndex": ("high", "low", "close", "volume"), "Equivolume": ("high", "low", "volume"),
    "CandleVolume": ("open", "close", "volume"), "MarketFacilitationIndex": ("high", "low", "volume"),
    "IntradayIntensity": ("high", "low", "close", "volume"),
    "BetterVolume": ("open", "high", "low", "close", "volume"), "EaseOfMovement": ("high", "low", "volume"),
    "TSV": ("close", "volume"), "VolumeRsi": ("close", "volume"),
}
FIELD = {"open": 0, "high": 1, "low": 2, "close": 3, "volume": 4}
LONG = mixed(5000, seed=31)


def cols_of(name, cs):
    return [[x[FIELD[f]] for x in cs] for f in COLUMNS[name]]


MAKERS = [m for m, _ in REFERENCES]
MAKER_IDS = [f"{m().name()}-{i}" for i, m in enumerate(MAKERS)]


@pytest.mark.parametrize("make", MAKERS, ids=MAKER_IDS)
def test_long_batches_equal_updates(make):
    """Batches run their rows in blocks: over thousands of rows, split at odd
    places, they give the updates' values and leave the same state."""
    name = make().name()
    obj = make()
    want = updates(make(), LONG)
    got = []
    for a, b in ((0, 1), (1, 1500), (1500, 1501), (1501, 5000)):
        got += [None if blank(r) else r for r in as_rows(obj.batch(*cols_of(name, LONG[a:b])))]
    assert_rows(got, want)
    twin = make()
    updates(twin, LONG)
    tail = mixed(30, seed=2)
    assert updates(obj, tail) == updates(twin, tail)


BAD = [("volume", -1.0, "volume must be non-negative"), ("volume", NAN, "volume must be finite"),
       ("close", INF, "open, high, low, close must all be finite"),
       ("high", NAN, "open, high, low, close must all be finite")]


@pytest.mark.parametrize("make", MAKERS, ids=MAKER_IDS)
def test_long_batch_bad_row_keeps_the_rows_before(make):
    name = make().name()
    for field, value, message in BAD:
        if field not in COLUMNS[name]:
            continue
        data = cols_of(name, LONG)
        data[COLUMNS[name].index(field)][3100] = value
        obj = make()
        with pytest.raises(ValueError, match="^invalid candle: " + message + "$"):
            obj.batch(*data)
        twin = make()
        updates(twin, LONG[:3100])
        assert updates(obj, LONG[3100:3200]) == updates(twin, LONG[3100:3200]), (field, value)
