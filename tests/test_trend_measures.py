"""Trend measures: the trend filters (TTM_TREND, VerticalHorizontalFilter,
ChoppinessIndex), the regression family, Aroon, Vortex, RWI, MassIndex, the
trend efficiency measures, Ichimoku, HiLoActivator and DonchianStop.

Plain-Python references written from the rules, the worked examples as
tables, each class's own rules, and the faults mended (MassIndex's warm-up,
running sums that overflow, the sign of a NaN covariance)."""

import math
import struct
from collections import deque

import pytest

import quorix as q
from contract import assert_rows, candles, update_rows, walk
from helpers import Ema, Sma, fma, mean_or_flat

NAN, INF = math.nan, math.inf
BIG = 1.5e308  # two of these overflow a sum


def c(h, lo, cl=None):
    """A candle from high and low (close defaults to the low), opening at its close."""
    cl = lo if cl is None else cl
    return (cl, h, lo, cl, 0.0, 0)


def cols(rows, names):
    idx = {"high": 1, "low": 2, "close": 3}
    return [[r[idx[k]] for r in rows] for k in names]


HL, HLC = ("high", "low"), ("high", "low", "close")


def both_paths(make, xs, want, names=None):
    """update one by one and one batch over the same input, bit for bit against `want`."""
    assert_rows(update_rows(make(), xs), want)
    obj = make()
    assert_rows(obj.batch(*cols(xs, names)) if names else obj.batch(xs), want)


def neg_bits(x):
    return struct.pack("<d", x)[7] & 0x80 != 0


def series(n, seed):
    return walk(n, seed, places=3, nans=(17,))


CANDLES = candles(300, seed=21)
# Flat stretches and repeated extremes: ties and zero ranges.
FLAT = [c(10.0, 10.0, 10.0)] * 6 + [c(11.0, 9.0, 10.0), c(11.0, 9.0, 9.0), c(11.0, 9.0, 11.0)] * 4


def small_integers(n, seed):
    """Candles on a few integer prices: extremes repeat and leave the window often."""
    import random
    rnd = random.Random(seed)
    out = []
    for _ in range(n):
        lo = float(rnd.randint(0, 4))
        h = lo + float(rnd.randint(0, 3))
        out.append(c(h, lo, float(rnd.randint(int(lo), int(h)))))
    return out


TIES = small_integers(400, 8)


# ------------------------------------------------------------------ references


class LinReg:
    """The pivoted least-squares window, rebuilt around the window mean every n
    accepted values; read-outs of the fitted line by `kind`."""

    def __init__(self, n, kind):
        self.n, self.kind, self.vals, self.pivot = n, kind, deque(), None
        self.sy = self.sxy = 0.0
        self.since = 0
        nf = float(n)
        d = (nf + -1.0) * nf
        self.sum_x = d * 0.5
        self.den = (((nf + nf) + -1.0) * d / 6.0) * nf - self.sum_x * self.sum_x

    def __call__(self, x):
        if not math.isfinite(x):
            return None
        if len(self.vals) == self.n:
            d0 = self.vals.popleft() - self.pivot
            self.sxy = (self.sxy - self.sy) + d0
            self.sy = self.sy - d0
        i = float(len(self.vals))
        self.vals.append(x)
        if self.pivot is None:
            self.pivot = x
        d = x - self.pivot
        self.sy = self.sy + d
        self.sxy = i * d + self.sxy
        self.since += 1
        if self.since >= self.n:
            mean = mean_or_flat(self.vals)
            self.pivot, self.sy, self.sxy, self.since = mean, 0.0, 0.0, 0
            for k, v in enumerate(self.vals):
                self.sy = self.sy + (v - mean)
                self.sxy = self.sxy + float(k) * (v - mean)
        if len(self.vals) < self.n:
            return None
        nf = float(self.n)
        b = (self.sxy * nf - self.sum_x * self.sy) / self.den
        a = self.pivot + (self.sy - self.sum_x * b) / nf
        return {"fit": (nf + -1.0) * b + a, "tsf": nf * b + a, "intercept": a, "slope": b,
                "angle": math.atan(b) * 57.29577951308232}[self.kind]


def aroon_ref(n):
    win = deque(maxlen=n + 1)

    def step(x):
        win.append((x[1], x[2]))
        if len(win) < n + 1:
            return None
        hh, ll, hp, lp = -INF, INF, 0, 0
        for i, (h, lo) in enumerate(win):
            if h >= hh:
                hh, hp = h, i
            if lo <= ll:
                ll, lp = lo, i
        return (hp * 100.0 / n, lp * 100.0 / n)

    return step


def true_range(h, lo, pc):
    if pc is None:
        return h - lo
    return max(max(h - lo, abs(h - pc)), abs(lo - pc))


def vortex_ref(n):
    st = {"prev": None, "win": deque(), "sums": [0.0, 0.0, 0.0]}

    def step(x):
        _, h, lo, cl, _, _ = x
        if st["prev"] is None:
            st["prev"] = x
            return None
        p = st["prev"]
        st["prev"] = x
        s = st["sums"]
        if len(st["win"]) == n:
            old = st["win"].popleft()
            s[:] = [s[k] - old[k] for k in range(3)]
        t = (abs(h - p[2]), abs(lo - p[1]), true_range(h, lo, p[3]))
        st["win"].append(t)
        s[:] = [s[k] + t[k] for k in range(3)]
        if len(st["win"]) < n:
            return None
        return (0.0, 0.0) if s[2] == 0 else (s[0] / s[2], s[1] / s[2])

    return step


def rwi_ref(n):
    win, trs = deque(maxlen=n), deque(maxlen=n - 1)

    def step(x):
        _, h, lo, cl, _, _ = x
        if win:
            trs.append(true_range(h, lo, win[-1][3]))
        win.append(x)
        if len(win) < n:
            return None
        work = list(trs)
        hi = lo_ = 0.0
        for m in range(2, n + 1):
            k = m - 1
            cmp_ = win[n - 1 - k]
            total = -0.0
            for v in work[len(work) - k:]:
                total = total + v
            d = math.sqrt(m) * (total / k)
            if d == 0:
                continue
            up, down = (h - cmp_[2]) / d, (cmp_[1] - lo) / d
            hi = up if up > hi else hi
            lo_ = down if down > lo_ else lo_
        return (hi, lo_)

    return step


def mass_index_ref(e, s):
    e1, e2, win, st = Ema(e), Ema(e), deque(), {"sum": 0.0}

    def step(x):
        r = x[1] - x[2]
        a = e1(r)
        if a is None or not math.isfinite(a):
            return None
        b = e2(a)
        if b is None:
            return None
        ratio = 1.0 if b == 0 else a / b
        if len(win) == s:
            st["sum"] = st["sum"] - win.popleft()
        win.append(ratio)
        st["sum"] = ratio + st["sum"]
        return st["sum"] if len(win) == s else None

    return step


def tsi_ref(n):
    win = deque(maxlen=n)

    def step(x):
        if not math.isfinite(x):
            return None
        win.append(x)
        if len(win) < n:
            return None
        nf = float(n)
        total = -0.0
        for v in win:
            total = total + v
        mean = total / nf
        sx = sxx = sy = syy = sxy = 0.0
        for i, v in enumerate(win):
            m = v - mean
            sx, sxx, sy, syy, sxy = sx + i, sxx + float(i * i), sy + m, syy + m * m, sxy + m * i
        vy = fma(nf, syy, -(sy * sy))
        if vy <= 0:
            return 0.0
        vx = fma(nf, sxx, -(sx * sx))
        cov = fma(nf, sxy, (-sy) * sx)
        r2 = (cov * cov) / (vy * vx)
        return r2 if cov >= 0 else -r2

    return step


def pfe_ref(n, smoothing):
    prices, segs, ema, st = deque(maxlen=n + 1), deque(), Ema(smoothing), {"prev": None, "path": 0.0}

    def step(x):
        if not math.isfinite(x):
            return None
        if st["prev"] is not None:
            d = x - st["prev"]
            s = math.sqrt(fma(d, d, 1.0))
            st["path"] = st["path"] + s
            segs.append(s)
            if len(segs) > n:
                st["path"] = st["path"] - segs.popleft()
        st["prev"] = x
        prices.append(x)
        if len(prices) <= n:
            return None
        diff = x - prices[0]
        sign = 100.0 if diff > 0 else (-100.0 if diff < 0 else 0.0)
        raw = (math.sqrt(fma(diff, diff, float(n) * float(n))) * sign) / st["path"]
        if not math.isfinite(raw):
            return None
        return ema(raw)

    return step


def cti_ref(n):
    win = deque(maxlen=n)

    def step(x):
        if not math.isfinite(x):
            return None
        win.append(x)
        if len(win) < n:
            return None
        nf = float(n)
        total = -0.0
        for v in win:
            total = total + v
        mean = total / nf
        sxy = sy = syy = 0.0
        for i, v in enumerate(win):
            e = v - mean
            sxy, sy, syy = sxy + i * e, sy + e, syy + e * e
        d = (nf + -1.0) * nf
        sx = 0.5 * d
        vx = ((((nf + nf) + -1.0) * d) / 6.0) * nf - sx * sx
        f = vx * (syy * nf - sy * sy)
        if f == 0:
            return 0.0
        r = (sxy * nf - sx * sy) / math.sqrt(f)
        return -1.0 if r < -1.0 else (1.0 if r > 1.0 else r)

    return step


def midpoint(a, b):
    lim = 8.988465674311579e307
    if abs(a) <= lim and abs(b) <= lim:
        return (a + b) * 0.5
    return a * 0.5 + b * 0.5


def ichimoku_ref(t, k, b, disp):
    highs, lows = deque(maxlen=b), deque(maxlen=b)
    lead_a, lead_b, closes = deque(maxlen=disp), deque(maxlen=disp), deque(maxlen=disp)

    def line(p):
        return midpoint(max(list(highs)[-p:]), min(list(lows)[-p:]))

    def step(x):
        highs.append(x[1])
        lows.append(x[2])
        m = len(highs)
        tenkan = line(t) if m >= t else None
        kijun = line(k) if m >= k else None
        lead_b.append(line(b) if m >= b else NAN)
        lead_a.append(midpoint(tenkan, kijun) if tenkan is not None and kijun is not None else NAN)
        sa = lead_a[0] if len(lead_a) == disp and not math.isnan(lead_a[0]) else None
        sb = lead_b[0] if len(lead_b) == disp and not math.isnan(lead_b[0]) else None
        closes.append(x[3])
        return (tenkan, kijun, sa, sb, closes[0] if len(closes) == disp else None)

    return step


def hilo_ref(n):
    highs, lows = deque(), deque()
    st = {"hs": 0.0, "ls": 0.0, "since": 0, "prev": None, "long": True}

    def step(x):
        _, h, lo, cl, _, _ = x
        if len(highs) == n:
            st["hs"] -= highs.popleft()
            st["ls"] -= lows.popleft()
        highs.append(h)
        lows.append(lo)
        st["hs"] += h
        st["ls"] += lo
        st["since"] += 1
        if st["since"] == n:
            st["hs"], st["ls"] = -0.0, -0.0
            for v in highs:
                st["hs"] += v
            for v in lows:
                st["ls"] += v
            st["since"] = 0
        if len(highs) < n:
            return None
        avg = (st["hs"] / n, st["ls"] / n)
        if st["prev"] is None:
            st["prev"] = avg
            return None
        ph, pl = st["prev"]
        if cl > ph:
            st["long"] = True
        elif cl < pl:
            st["long"] = False
        st["prev"] = avg
        return pl if st["long"] else ph

    return step


def donchian_ref(n):
    highs, lows = deque(maxlen=n), deque(maxlen=n)

    def step(x):
        highs.append(x[1])
        lows.append(x[2])
        return (min(lows), max(highs)) if len(highs) == n else None

    return step


def ttm_ref(n):
    sma = Sma(n)

    def step(x):
        a = sma.update(midpoint(x[1], x[2]))
        return None if a is None else (1.0 if x[3] > a else -1.0)

    return step


def vhf_ref(n):
    vals, changes, st = deque(maxlen=n), deque(), {"prev": None, "sum": 0.0}

    def step(x):
        if not math.isfinite(x):
            return None
        vals.append(x)
        if st["prev"] is not None:
            if len(changes) == n:
                st["sum"] = st["sum"] - changes.popleft()
            a = abs(x - st["prev"])
            changes.append(a)
            st["sum"] = a + st["sum"]
        st["prev"] = x
        if len(vals) < n or len(changes) < n:
            return None
        return 0.0 if st["sum"] == 0 else (max(vals) - min(vals)) / st["sum"]

    return step


def chop_ref(n):
    trs, highs, lows, st = deque(), deque(maxlen=n), deque(maxlen=n), {"pc": None, "sum": 0.0}

    def step(x):
        _, h, lo, cl, _, _ = x
        tr = true_range(h, lo, st["pc"])
        st["pc"] = cl
        if len(trs) == n:
            st["sum"] = st["sum"] - trs.popleft()
        trs.append(tr)
        st["sum"] = tr + st["sum"]
        highs.append(h)
        lows.append(lo)
        if len(trs) < n:
            return None
        rng = max(highs) - min(lows)
        return 100.0 if rng == 0 else (math.log10(st["sum"] / rng) * 100.0) / math.log10(n)

    return step


# ------------------------------------------------------------------ against the references

SCALAR = [
    (lambda: q.LinearRegression(3), lambda: LinReg(3, "fit")),
    (lambda: q.LinearRegression(14), lambda: LinReg(14, "fit")),
    (lambda: q.TSF(7), lambda: LinReg(7, "tsf")),
    (lambda: q.LINEARREG_INTERCEPT(5), lambda: LinReg(5, "intercept")),
    (lambda: q.LinRegSlope(14), lambda: LinReg(14, "slope")),
    (lambda: q.LinRegAngle(4), lambda: LinReg(4, "angle")),
    (lambda: q.TREND_STRENGTH_INDEX(20), lambda: tsi_ref(20)),
    (lambda: q.TREND_STRENGTH_INDEX(2), lambda: tsi_ref(2)),
    (lambda: q.POLARIZED_FRACTAL_EFFICIENCY(10, 5), lambda: pfe_ref(10, 5)),
    (lambda: q.POLARIZED_FRACTAL_EFFICIENCY(1, 1), lambda: pfe_ref(1, 1)),
    (lambda: q.CTI(20), lambda: cti_ref(20)),
    (lambda: q.CTI(2), lambda: cti_ref(2)),
    (lambda: q.VerticalHorizontalFilter(28), lambda: vhf_ref(28)),
    (lambda: q.VerticalHorizontalFilter(1), lambda: vhf_ref(1)),
]

CANDLE = [
    (lambda: q.TTM_TREND(6), lambda: ttm_ref(6), HLC),
    (lambda: q.ChoppinessIndex(14), lambda: chop_ref(14), HLC),
    (lambda: q.ChoppinessIndex(2), lambda: chop_ref(2), HLC),
    (lambda: q.Aroon(14), lambda: aroon_ref(14), HL),
    (lambda: q.Aroon(1), lambda: aroon_ref(1), HL),
    (lambda: q.Vortex(14), lambda: vortex_ref(14), HLC),
    (lambda: q.Vortex(1), lambda: vortex_ref(1), HLC),
    (lambda: q.RWI(14), lambda: rwi_ref(14), HLC),
    (lambda: q.RWI(2), lambda: rwi_ref(2), HLC),
    (lambda: q.MassIndex(9, 25), lambda: mass_index_ref(9, 25), HL),
    (lambda: q.MassIndex(1, 1), lambda: mass_index_ref(1, 1), HL),
    (lambda: q.Ichimoku(), lambda: ichimoku_ref(9, 26, 52, 26), HLC),
    (lambda: q.Ichimoku(2, 3, 5, 1), lambda: ichimoku_ref(2, 3, 5, 1), HLC),
    (lambda: q.HiLoActivator(3), lambda: hilo_ref(3), HLC),
    (lambda: q.HiLoActivator(1), lambda: hilo_ref(1), HLC),
    (lambda: q.DonchianStop(10), lambda: donchian_ref(10), HL),
    (lambda: q.Ichimoku(3, 5, 8, 4), lambda: ichimoku_ref(3, 5, 8, 4), HLC),
    (lambda: q.Ichimoku(1, 2, 3, 2), lambda: ichimoku_ref(1, 2, 3, 2), HLC),
    (lambda: q.Aroon(5), lambda: aroon_ref(5), HL),
]


@pytest.mark.parametrize("make,ref", SCALAR)
def test_value_series_against_reference(make, ref):
    for xs in (series(500, 4), [5.0] * 30 + [6.0, 4.0] * 20):
        step = ref()
        both_paths(make, xs, [step(x) for x in xs])


@pytest.mark.parametrize("make,ref,names", CANDLE)
def test_candles_against_reference(make, ref, names):
    for xs in (CANDLES, FLAT, TIES):
        step = ref()
        both_paths(make, xs, [step(x) for x in xs], names)


# ------------------------------------------------------------------ worked examples

REGRESSION = [
    # (class, outputs for period 3 over 1, 2, 3, 5, NaN, 4)
    (q.LinearRegression, [None, None, 3.0, 4.833333333333333, None, 4.5]),
    (q.TSF, [None, None, 4.0, 6.333333333333333, None, 5.0]),
    (q.LINEARREG_INTERCEPT, [None, None, 1.0, 1.8333333333333333, None, 3.5]),
    (q.LinRegSlope, [None, None, 1.0, 1.5, None, 0.5]),
    (q.LinRegAngle, [None, None, 45.0, 56.309932474020215, None, 26.56505117707799]),
]


@pytest.mark.parametrize("cls,want", REGRESSION)
def test_regression_worked_example(cls, want):
    both_paths(lambda: cls(3), [1.0, 2.0, 3.0, 5.0, NAN, 4.0], want)


@pytest.mark.parametrize("cls,want", [
    (q.LinearRegression, [None, 12.0, 11.0]), (q.TSF, [None, 14.0, 10.0]),
    (q.LINEARREG_INTERCEPT, [None, 10.0, 12.0]), (q.LinRegSlope, [None, 2.0, -1.0]),
    (q.LinRegAngle, [None, 63.43494882292201, -45.0]),
])
def test_regression_period_two(cls, want):
    both_paths(lambda: cls(2), [10.0, 12.0, 11.0], want)


def test_regression_batch_then_update_and_skipped_infinity():
    obj = q.LinearRegression(3)
    assert_rows(obj.batch([1.0, 2.0, 3.0]), [None, None, 3.0])
    assert obj.update(5.0) == 4.833333333333333
    assert_rows(q.LinearRegression(3).batch([1.0, INF, 2.0, 3.0]), [None, None, None, 3.0])


EXAMPLES = [
    # (constructor, candles, expected outputs, batch columns)
    (lambda: q.TTM_TREND(2), [c(10, 8, 9), c(12, 10, 11.5), c(12, 10, 10)], [None, 1.0, -1.0], HLC),
    # A close exactly on the average of the midpoints is -1.
    (lambda: q.TTM_TREND(2), [c(10, 8, 9), c(12, 10, 10)], [None, -1.0], HLC),
    (lambda: q.ChoppinessIndex(2), [c(10, 8, 9), c(12, 9, 11)],
     [None, (math.log10(5 / 4) * 100.0) / math.log10(2)], HLC),
    (lambda: q.ChoppinessIndex(3), [c(5, 5, 5)] * 4, [None, None, 100.0, 100.0], HLC),
    # Vortex: VM+ 3, VM- 1, TR 2.
    (lambda: q.Vortex(1), [c(11, 9, 10), c(12, 10, 11)], [None, (1.5, 0.5)], HLC),
    (lambda: q.Vortex(2), [c(5, 5, 5)] * 4, [None, None, (0.0, 0.0), (0.0, 0.0)], HLC),
    # RWI(2): one true range, the newest candle against the older one's close.
    (lambda: q.RWI(2), [c(11, 9, 10), c(12, 10, 11)],
     [None, ((12 - 9) / (math.sqrt(2) * 2.0), max(0.0, (11 - 10) / (math.sqrt(2) * 2.0)))], HLC),
    (lambda: q.RWI(3), [c(5, 5, 5)] * 4, [None, None, (0.0, 0.0), (0.0, 0.0)], HLC),
    # Aroon(1): a tie goes to the newest candle.
    (lambda: q.Aroon(1), [c(10, 8), c(10, 9), c(9, 7), c(12, 7)],
     [None, (100.0, 0.0), (0.0, 100.0), (100.0, 100.0)], HL),
    (lambda: q.Aroon(2), [c(12, 8), c(10, 9), c(11, 9), c(11, 9)],
     [None, None, (0.0, 0.0), (100.0, 100.0)], HL),
    (lambda: q.AroonOscillator(3), [c(5, 5)] * 5, [None, None, None, 0.0, 0.0], HL),
    # High equal to low: every ratio is 1, the index is sum_period.
    (lambda: q.MassIndex(2, 3), [c(5, 5)] * 6, [None, None, None, None, 3.0, 3.0], HL),
    (lambda: q.MassIndex(1, 1), [c(5, 3), c(9, 4), c(4, 4)], [1.0, 1.0, 1.0], HL),
    (lambda: q.DonchianStop(1), [c(5, 3), c(9, 4)], [(3.0, 5.0), (4.0, 9.0)], HL),
    (lambda: q.DonchianStop(2), [c(5, 3), c(9, 4), c(6, 5)], [None, (3.0, 9.0), (4.0, 9.0)], HL),
    # HiLoActivator(1): the previous low while long, the previous high while short;
    # a close on the previous high keeps the side.
    (lambda: q.HiLoActivator(1), [c(10, 8, 9), c(11, 9, 10), c(10, 7, 8), c(9, 7, 9), c(12, 9, 11.5)],
     [None, 8.0, 11.0, 10.0, 7.0], HLC),
    # The first stop, without a break-out, is the previous average of lows.
    (lambda: q.HiLoActivator(2), [c(10, 8, 9), c(12, 8, 10), c(12, 9, 10)], [None, None, 8.0], HLC),
]


@pytest.mark.parametrize("make,xs,want,names", EXAMPLES)
def test_worked_examples(make, xs, want, names):
    both_paths(make, xs, want, names)


def test_value_examples():
    both_paths(lambda: q.VerticalHorizontalFilter(2), [1.0, 2.0, 4.0], [None, None, 0.6666666666666666])
    both_paths(lambda: q.VerticalHorizontalFilter(3), [7.0] * 6, [None, None, None, 0.0, 0.0, 0.0])
    # A window of equal integers: no spread, no trend.
    both_paths(lambda: q.TREND_STRENGTH_INDEX(4), [3.0] * 5, [None, None, None, 0.0, 0.0])
    both_paths(lambda: q.CTI(4), [3.0] * 5, [None, None, None, 0.0, 0.0])
    # smoothing 1: the raw value itself; period 1: +-100 or 0, up to the drift of the running path length.
    got = update_rows(q.POLARIZED_FRACTAL_EFFICIENCY(1, 1), [1.0, 2.0, 2.0, 1.0, 4.0])
    assert got[0] is None and [round(v, 9) for v in got[1:]] == [100.0, 0.0, -100.0, 100.0]
    for cls in (q.TREND_STRENGTH_INDEX, q.CTI):
        up = update_rows(cls(10), [float(i) for i in range(20)])[9:]
        down = update_rows(cls(10), [float(-i) for i in range(20)])[9:]
        assert all(abs(v - 1.0) < 1e-12 for v in up) and all(abs(v + 1.0) < 1e-12 for v in down)


def test_ichimoku_partial_rows():
    obj = q.Ichimoku()
    assert obj.warmup_period() == 1
    first = obj.update(CANDLES[0])
    assert first == (None, None, None, None, None) and obj.is_ready() is True
    outs = [first] + update_rows(obj, CANDLES[1:80])
    # The candle on which each line first appears, counted from 1.
    firsts = [next(i for i, r in enumerate(outs) if r[k] is not None) + 1 for k in range(5)]
    assert firsts == [9, 26, 51, 77, 26]
    assert outs[25][4] == CANDLES[0][3]  # the lagging span is the close of candle 1
    batch = q.Ichimoku().batch(*cols(CANDLES[:80], HLC))
    assert batch.shape == (80, 5)
    for r, u in zip(batch, outs):
        assert [math.isnan(v) for v in r] == [v is None for v in u]
    # displacement 1: the spans of the same candle, the candle's own close.
    r = update_rows(q.Ichimoku(2, 3, 4, 1), [c(10, 8, 9), c(12, 9, 11), c(11, 10, 10.5)])
    assert r == [(None, None, None, None, 9.0), (8.5 + 1.5, None, None, None, 11.0),
                 (10.5, 10.0, 10.25, None, 10.5)]


# ------------------------------------------------------------------ rules and mended faults


def test_mass_index_warmup_follows_its_timeline():
    obj = q.MassIndex()
    outs = update_rows(obj, CANDLES[:60])
    assert obj.warmup_period() == 41
    assert next(i for i, v in enumerate(outs) if v is not None) == 40


def test_running_sums_recover_after_overflow():
    """A huge candle range or price step overflows a running sum; once the
    infinite entry has left the window the sum is rebuilt from the window and
    the results are those of a fresh object on the same window."""
    tail = CANDLES[:40]
    spike = [c(BIG, -BIG, 0.0)] * 2
    for make, n in ((lambda: q.Vortex(1), 1), (lambda: q.ChoppinessIndex(3), 3)):
        obj = make()
        update_rows(obj, spike)
        assert_rows(update_rows(obj, tail)[n:], update_rows(make(), tail)[n:])
    steps = [BIG, -BIG, BIG, -BIG]
    more = [1.0, 2.0, 4.0, 3.0, 5.0, 6.0, 5.5, 7.0]
    for make in (lambda: q.VerticalHorizontalFilter(3), lambda: q.POLARIZED_FRACTAL_EFFICIENCY(3, 1)):
        obj = make()
        # Finite again once the infinite change has left (a huge finite one
        # that stays costs the running sum its low digits, as it would anyway).
        assert all(math.isfinite(v) for v in update_rows(obj, steps + more)[-3:])


def test_trend_strength_nan_covariance_is_negative_branch():
    # The window sum overflows: the covariance is NaN, and the result is
    # minus r^2, whatever the bits of that NaN.
    xs = [1.7e308, 1.7e308]
    got = q.TREND_STRENGTH_INDEX(2).update(xs[0]), q.TREND_STRENGTH_INDEX(2).batch(xs)[1]
    step = tsi_ref(2)
    want = [step(x) for x in xs][1]
    obj = q.TREND_STRENGTH_INDEX(2)
    v = update_rows(obj, xs)[1]
    assert got[0] is None and math.isnan(v) and math.isnan(want)
    assert neg_bits(v) == neg_bits(want) == neg_bits(got[1])


def test_constructor_boundaries():
    for make in (lambda: q.MassIndex(9, 2**62), lambda: q.Ichimoku(9, 26, 2**62, 26)):
        with pytest.raises(MemoryError):
            make()
    assert q.Ichimoku(1, 2, 3, 1).periods == (1, 2, 3, 1)
    assert q.MassIndex().periods == (9, 25)
