"""RMI, IMI, TII, DynamicMomentumIndex, RSX, LaguerreRSI and ADAPTIVERSI:
plain-Python references written from the rules, the worked examples as tables,
and the rules particular to each class."""

import math
from collections import deque

import pytest

import quorix as q
from contract import assert_rows, bar, candles, noisy, update_rows, walk
from helpers import Sma, dwarfs, sum_from_zero

NAN, INF = math.nan, math.inf


def clamp(v, lo, hi):
    """Clamp that lets a NaN through unchanged."""
    return lo if v < lo else hi if v > hi else v


# ---------------------------------------------------------------- references


class RmiRef:
    def __init__(self, n, k):
        self.n, self.k, self.px, self.sg, self.sl, self.ag, self.al = n, k, deque(), [], [], None, None

    def update(self, x):
        if not math.isfinite(x):
            return None
        if len(self.px) < self.k:
            self.px.append(x)
            return None
        m = x - self.px.popleft()
        self.px.append(x)
        up, dn = (m if m > 0 else 0.0), (-m if m < 0 else 0.0)
        if self.ag is None:
            self.sg.append(up)
            self.sl.append(dn)
            if len(self.sg) < self.n:
                return None
            a = b = -0.0
            for v in self.sg:
                a += v
            for v in self.sl:
                b += v
            self.ag, self.al = a / self.n, b / self.n
        else:
            n = float(self.n)
            self.ag = (up + (n - 1) * self.ag) / n
            self.al = (dn + (n - 1) * self.al) / n
        s = self.ag + self.al
        return 50.0 if s == 0 else (self.ag / s) * 100


class ImiRef:
    def __init__(self, n):
        self.n, self.win, self.g, self.lo = n, deque(), 0.0, 0.0

    def update(self, c):
        o, cl = c[0], c[3]
        if len(self.win) == self.n:
            g0, l0 = self.win.popleft()
            self.g, self.lo = self.g - g0, self.lo - l0
        d = cl - o
        g, lo = (d if d > 0 else 0.0), (-d if d < 0 else 0.0)
        self.win.append((g, lo))
        self.g, self.lo = self.g + g, self.lo + lo
        if len(self.win) < self.n:
            return None
        s = self.g + self.lo
        return 50.0 if s == 0 else (self.g * 100) / s


class TiiRef:
    """Over a flat window of the average (its last n values equal) the price
    is its own average: the deviation is 0. The deviations' sums carry the
    guard of running sums. Where the guard's test passes and the average's
    window is flat with a running sum other than its window's own, the
    average's sum and the deviation sums are taken again from their windows."""

    def __init__(self, sp, dp):
        self.sma, self.dp, self.devs, self.up, self.dn = Sma(sp), dp, deque(), 0.0, 0.0
        self.prices = deque(maxlen=sp)

    def resum(self, devs):
        self.up = sum_from_zero(v if v > 0 else 0.0 for v in devs)
        self.dn = sum_from_zero(-v if v < 0 else 0.0 for v in devs)

    def guard(self, x, e):
        sma, devs = self.sma, list(self.devs)
        window = sma.ring[sma.head:] + sma.ring[: sma.head]
        if all(v == x for v in window):
            exact = -0.0
            for v in window:
                exact += v
            if exact != sma.total:
                sma.total = exact
                return self.resum(devs)
        if dwarfs(e, devs) or not (math.isfinite(self.up) and math.isfinite(self.dn)):
            self.resum(devs)

    def update(self, x):
        if math.isfinite(x):
            self.prices.append(x)
        a = self.sma.update(x)
        if a is None:
            return None
        if all(v == x for v in self.prices):
            a = x
        e = 0.0
        if len(self.devs) == self.dp:
            e = self.devs.popleft()
            if e > 0:
                self.up -= e
            elif e < 0:
                self.dn += e
        d = x - a
        self.devs.append(d)
        if d > 0:
            self.up += d
        elif d < 0:
            self.dn -= d
        t = self.up + self.dn
        if not (abs(e) + (t - t) <= 1024.0 * abs(d)):
            self.guard(x, e)
        if len(self.devs) < self.dp:
            return None
        # A side without deviations in the window sums to 0, whatever residue
        # its running sum keeps.
        up = self.up if any(v > 0 for v in self.devs) else 0.0
        dn = self.dn if any(v < 0 for v in self.devs) else 0.0
        s = dn + up
        return 50.0 if s <= 0 else clamp((up * 100) / s, 0.0, 100.0)


class StdDevRef:
    """Population deviation of the last n values, sums kept against a pivot
    that moves to the window mean every n values."""

    def __init__(self, n):
        self.n, self.win, self.pivot, self.s, self.ss, self.since = n, deque(), None, 0.0, 0.0, 0

    def update(self, x):
        if len(self.win) == self.n:
            d = self.win.popleft() - self.pivot
            self.s, self.ss = self.s - d, self.ss - d * d
        self.win.append(x)
        if self.pivot is None:
            self.pivot = x
        d = x - self.pivot
        self.s, self.ss = d + self.s, d * d + self.ss
        self.since += 1
        if self.since == self.n:
            t = 0.0
            for v in self.win:
                t += v
            m = t / len(self.win)
            a = b = 0.0
            for v in self.win:
                a += v - m
                b += (v - m) * (v - m)
            self.pivot, self.s, self.ss, self.since = m, a, b, 0
        if len(self.win) < self.n:
            return None
        m = self.s / self.n
        var = self.ss / self.n - m * m
        return math.sqrt(var) if var > 0 else 0.0


def dmi_length(period, sd, avg):
    """period / (sd / avg) rounded half away from zero, clamped to 5..30;
    30 when either figure is not positive."""
    if not (sd > 0 and avg > 0):
        return 30
    ratio = sd / avg
    qv = period / ratio if ratio != 0 else INF
    if qv != qv or qv <= 0:
        r = 0
    elif qv == INF:
        r = 2**64 - 1
    else:
        r = math.floor(qv) + (1 if qv - math.floor(qv) >= 0.5 else 0)
    return min(r if r >= 6 else 5, 30)


class DmiRef:
    def __init__(self, period):
        self.period, self.sd, self.avg, self.prev, self.ch = period, StdDevRef(5), Sma(10), None, deque(maxlen=30)
        self.sdv = self.avgv = None
        self.lengths = []

    def update(self, x):
        if not math.isfinite(x):
            return None
        sd = self.sd.update(x)
        if sd is not None:
            self.sdv = sd
            self.avgv = self.avg.update(sd)
        if self.prev is not None:
            self.ch.append(x - self.prev)
        self.prev = x
        if self.sdv is None or len(self.ch) < 30 or self.avgv is None:
            return None
        n = dmi_length(self.period, self.sdv, self.avgv)
        self.lengths.append(n)
        up = dn = 0.0
        for c in list(self.ch)[30 - n :]:
            if c > 0:
                up += c
            elif c < 0:
                dn += -c
        t = dn + up
        return 50.0 if t == 0 else (up / t) * 100


class RsxRef:
    def __init__(self, n):
        self.n, self.alpha = n, 3.0 / (n + 2.0)
        self.beta = 1.0 - self.alpha
        self.prev, self.count, self.st = None, 0, [[0.0, 0.0] for _ in range(6)]

    def stage(self, k, u):
        st, a, b = self.st[k], self.alpha, self.beta
        st[0] = (u * a) + (st[0] * b)
        st[1] = (st[1] * b) + (a * st[0])
        return (st[0] * 1.5) - (st[1] * 0.5)

    def update(self, x):
        if not math.isfinite(x):
            return None
        if self.prev is None:
            self.prev = x
            return None
        m, self.prev = x - self.prev, x
        v, w = m, abs(m)
        for k in range(3):
            v = self.stage(k, v)
        for k in range(3, 6):
            w = self.stage(k, w)
        r = clamp(((v / w) + 1) * 50 if w > 0 else 50.0, 0.0, 100.0)
        self.count += 1
        return r if self.count >= self.n else None


class LaguerreRef:
    def __init__(self, g):
        self.g, self.om, self.el = g, 1.0 - g, None

    def update(self, x):
        if not math.isfinite(x):
            return None
        if self.el is None:
            self.el = [x] * 4
            return 50.0
        g, (o0, o1, o2, o3) = self.g, self.el
        if o0 == o1 == o2 == o3 == x:  # at rest at x: it stays there
            return 50.0
        n0 = (o0 * g) + (x * self.om)
        n1 = (o1 * g) + (o0 - g * n0)
        n2 = (o2 * g) + (o1 - g * n1)
        n3 = (g * o3) + (o2 - g * n2)
        self.el = [n0, n1, n2, n3]
        cu = cd = 0.0
        for a, b in ((n0, n1), (n1, n2), (n2, n3)):
            if a >= b:
                cu += a - b
            else:
                cd += b - a
        return clamp((cu * 100) / (cd + cu), 0.0, 100.0) if cu + cd > 0 else 50.0


SPAN, FLOOR, FLOOR_SQ = 0.6021505376344085, 0.06451612903225806, 0.004162330905306971


class AdaptiveRsiRef:
    def __init__(self, n):
        self.n, self.prev, self.px, self.ac, self.acs = n, None, deque(maxlen=n + 1), deque(), 0.0
        self.sg = self.sl = 0.0
        self.cnt, self.ag, self.al = 0, None, None

    def update(self, x):
        if not math.isfinite(x):
            return None
        if self.prev is None:
            self.prev = x
            self.px.append(x)
            return None
        c, self.prev = x - self.prev, x
        self.px.append(x)
        e = None
        if len(self.ac) == self.n:
            e = self.ac.popleft()
            self.acs -= e
        self.ac.append(abs(c))
        self.acs = abs(c) + self.acs
        if (e is not None and dwarfs(e, self.ac)) or not math.isfinite(self.acs):
            self.acs = sum_from_zero(self.ac)
        g, lo = (c if c > 0 else 0.0), (-c if c < 0 else 0.0)
        if self.ag is None:
            self.sg += g
            self.sl += lo
            self.cnt += 1
            if self.cnt != self.n:
                return None
            self.ag, self.al = self.sg / self.cnt, self.sl / self.cnt
        else:
            if self.acs == 0:
                sc = FLOOR_SQ
            else:
                f = clamp(abs(x - self.px[0]) / self.acs, 0.0, 1.0) * SPAN + FLOOR
                sc = f * f
            self.ag = ((g - self.ag) * sc) + self.ag
            self.al = ((lo - self.al) * sc) + self.al
        s = self.al + self.ag
        return 50.0 if s == 0 else (self.ag / s) * 100


# ---------------------------------------------------------------- inputs


def holes(xs, every=37):
    """Every `every`-th value replaced by NaN, +inf or -inf in turn."""
    out, bad = list(xs), (NAN, INF, -INF)
    for i in range(every - 1, len(out), every):
        out[i] = bad[(i // every) % 3]
    return out


SERIES = {
    "walk": holes(walk(1500, seed=21)),
    # whole numbers: many zero changes, exact sums, windows of equal values
    "steps": holes([float(round(v)) for v in walk(1500, seed=22, step=0.7)], every=53),
    # calm stretches next to wild ones, so the DMI length runs over its range
    "regimes": [v * (0.02 if (i // 150) % 2 else 3.0) for i, v in enumerate(walk(1500, seed=23))],
    "spread": holes(noisy(800, seed=24)),
    "flat": [7.25] * 60 + [7.5] * 40 + [7.25] * 60,
}

SCALAR_CASES = [
    ("RMI", q.RMI, RmiRef, [(14, 5), (1, 1), (2, 9), (30, 1)]),
    ("TII", q.TII, TiiRef, [(60, 30), (5, 3), (1, 1), (3, 40)]),
    ("DynamicMomentumIndex", q.DynamicMomentumIndex, DmiRef, [(14,), (1,), (5,), (40,), (1000,)]),
    ("RSX", q.RSX, RsxRef, [(14,), (1,), (2,), (50,)]),
    ("LaguerreRSI", q.LaguerreRSI, LaguerreRef, [(0.5,), (0.0,), (1.0,), (0.8,), (0.1,)]),
    ("ADAPTIVERSI", q.ADAPTIVERSI, AdaptiveRsiRef, [(14,), (1,), (2,), (40,)]),
]


@pytest.mark.parametrize("series", sorted(SERIES))
@pytest.mark.parametrize("label,cls,ref,params", SCALAR_CASES, ids=[c[0] for c in SCALAR_CASES])
def test_against_reference(label, cls, ref, params, series):
    xs = SERIES[series]
    for args in params:
        r = ref(*args)
        want = [r.update(x) for x in xs]
        assert_rows(update_rows(cls(*args), xs), want)
        assert_rows(cls(*args).batch(xs), want)


def imi_candles():
    """Candles with rising, falling and flat bodies, some bodies equal."""
    out = list(candles(700, seed=31))
    for i in range(0, len(out), 9):
        o, h, lo, c, v, t = out[i]
        out[i] = (c, h, lo, c, v, t)
    return out


@pytest.mark.parametrize("period", [14, 1, 2, 50])
def test_imi_against_reference(period):
    cs = imi_candles()
    r = ImiRef(period)
    want = [r.update(c) for c in cs]
    assert_rows(update_rows(q.IMI(period), cs), want)
    cols = [[c[k] for c in cs] for k in range(4)]
    assert_rows(q.IMI(period).batch(*cols), want)


def test_imi_against_talib():
    talib = pytest.importorskip("talib")
    np = pytest.importorskip("numpy")
    cs = candles(3000, seed=32)
    o = np.array([c[0] for c in cs])
    cl = np.array([c[3] for c in cs])
    peer = talib.IMI(o, cl, 14)
    ours = q.IMI(14).batch(o, [c[1] for c in cs], [c[2] for c in cs], cl)
    for i in range(13, len(cs)):
        assert abs(ours[i] - peer[i]) <= 1e-9, i


# ---------------------------------------------------------------- worked examples


RISING = [100.0 + i for i in range(120)]
FALLING = [300.0 - 1.5 * i for i in range(120)]
CONSTANT = [42.0] * 120


@pytest.mark.parametrize(
    "make,xs,want",
    [
        (lambda: q.RMI(3, 2), CONSTANT, 50.0),
        (lambda: q.RMI(3, 2), RISING, 100.0),
        (lambda: q.RMI(3, 2), FALLING, 0.0),
        (lambda: q.TII(), [100.0] * 120, 50.0),
        (lambda: q.TII(5, 3), RISING, 100.0),
        (lambda: q.DynamicMomentumIndex(), CONSTANT, 50.0),
        (lambda: q.DynamicMomentumIndex(), RISING, 100.0),
        (lambda: q.DynamicMomentumIndex(1000), FALLING, 0.0),
        (lambda: q.RSX(), CONSTANT, 50.0),
        (lambda: q.RSX(), RISING, 100.0),
        (lambda: q.LaguerreRSI(1.0), RISING, 50.0),
        (lambda: q.LaguerreRSI(), CONSTANT, 50.0),
        (lambda: q.ADAPTIVERSI(), CONSTANT, 50.0),
        (lambda: q.ADAPTIVERSI(), RISING, 100.0),
        (lambda: q.ADAPTIVERSI(3), FALLING, 0.0),
    ],
)
def test_steady_series(make, xs, want):
    """Once warm, every output is the fixed value, exactly."""
    obj = make()
    outs = [v for v in update_rows(obj, xs) if v is not None]
    assert outs and all(v == want for v in outs)


def test_imi_examples():
    # IMI(2): bodies +2, -1, then open == close twice
    o = [10.0, 12.0, 11.0, 11.0]
    c = [12.0, 11.0, 11.0, 11.0]
    h = [max(a, b) for a, b in zip(o, c)]
    lo = [min(a, b) for a, b in zip(o, c)]
    want = [None, (2.0 * 100) / 3.0, 0.0, 50.0]
    assert_rows(q.IMI(2).batch(o, h, lo, c), want)
    assert_rows(update_rows(q.IMI(2), list(zip(o, h, lo, c, [0.0] * 4, [0] * 4))), want)


def test_imi_sums_recover_once_a_huge_body_leaves():
    """IMI(2) over bodies +1e16, +1, -3: the +1 is absorbed by 1e16, which
    dwarfs it; when 1e16 leaves, the sums are taken from the window again,
    so the index is the window's own 25, not the 0 the running gain sum
    (1e16 + 1 - 1e16 = 0) would give."""
    o = [0.0, 0.0, 3.0]
    c = [1e16, 1.0, 0.0]
    h = [1e16, 1.0, 3.0]
    lo = [0.0, 0.0, 0.0]
    assert_rows(q.IMI(2).batch(o, h, lo, c), [None, 100.0, 25.0])


BAD_ROWS = [  # (open, high, low, close) -> message, in the candle-check order
    ((1.0, NAN, 0.5, 1.0), "invalid candle: open, high, low, close must all be finite"),
    ((INF, 2.0, 3.0, 1.0), "invalid candle: open, high, low, close must all be finite"),
    ((1.0, 1.0, 2.0, 5.0), "invalid candle: high must be >= low"),
    ((3.0, 2.0, 1.0, 1.5), "invalid candle: high must be >= open and >= close"),
    ((1.5, 2.0, 1.0, 3.0), "invalid candle: high must be >= open and >= close"),
    ((0.5, 2.0, 1.0, 1.5), "invalid candle: low must be <= open and <= close"),
]


@pytest.mark.parametrize("row,message", BAD_ROWS)
def test_imi_batch_row_checks(row, message):
    good = [(10.0, 11.0, 9.0, 10.5), (10.5, 12.0, 10.0, 11.5)]
    obj, ref = q.IMI(3), q.IMI(3)
    cols = [list(col) for col in zip(*(good + [row, (1.0, 2.0, 0.5, 1.5)]))]
    with pytest.raises(ValueError) as e:
        obj.batch(*cols)
    assert str(e.value) == message
    # the two good rows stayed applied: the next candle completes the window
    for g in good:
        ref.update(g + (0.0, 0))
    assert obj.update((11.5, 12.0, 11.0, 11.0, 0.0, 0)) == ref.update((11.5, 12.0, 11.0, 11.0, 0.0, 0))


def test_imi_update_checks_volume_but_batch_has_none():
    obj = q.IMI(1)
    with pytest.raises(ValueError, match="^invalid candle: volume must be non-negative$"):
        obj.update((1.0, 2.0, 0.5, 1.5, -1.0, 0))
    with pytest.raises(ValueError, match="^invalid candle: open, high, low, close must all be finite$"):
        obj.update((1.0, NAN, 0.5, 1.5, 0.0, 0))
    assert not obj.is_ready()
    assert obj.update(bar(1.5, high=2.0, low=1.0)) == 50.0


DMI_PATTERN = [0.0, 0.0, 0.0, 0.0, 5.0] * 16  # every 5-window: one 5 among zeros, sd exactly 2


@pytest.mark.parametrize("period,length", [(1, 5), (5, 5), (6, 6), (7, 7), (13, 13), (29, 29), (30, 30), (31, 30), (10**6, 30)])
def test_dmi_length_follows_period_on_constant_volatility(period, length):
    """With the deviation fixed at 2 its average is 2 and the ratio 1, so the
    number of changes is the period clamped to 5..30; the output is the share of
    the +5 changes among the newest `length` changes (0, +5 and -5 only)."""
    obj = q.DynamicMomentumIndex(period)
    changes = [b - a for a, b in zip(DMI_PATTERN, DMI_PATTERN[1:])]
    for i, x in enumerate(DMI_PATTERN):
        v = obj.update(x)
        if i < 30:
            assert v is None
            continue
        win = changes[i - length : i]
        up, dn = 5.0 * win.count(5.0), 5.0 * win.count(-5.0)
        assert v == (50.0 if up + dn == 0 else (up / (dn + up)) * 100), i


def test_dmi_lengths_cover_the_range():
    """The reference's chosen lengths over the regime series reach both clamps
    and values between, so the table tests above exercise every branch."""
    r = DmiRef(14)
    for x in SERIES["regimes"]:
        r.update(x)
    assert {5, 30} <= set(r.lengths) and len(set(r.lengths)) > 15


@pytest.mark.parametrize(
    "period,sd,avg,length",
    [
        (14, 1.0, 1.0, 14), (13, 2.0, 1.0, 7), (11, 2.0, 1.0, 6), (9, 2.0, 1.0, 5), (14, 0.0, 1.0, 30),
        (14, 1.0, 0.0, 30), (59, 1.0, 0.5, 30), (61, 1.0, 0.5, 30), (1, 1.0, 4.0, 5), (1, 1.0, 6.0, 6),
        (1, 1.0, 5.5, 6), (1, INF, 1.0, 5), (1, 1.0, INF, 30), (1, INF, INF, 5),
    ],
)
def test_dmi_length_rule(period, sd, avg, length):
    """The reference's rounding (half away from zero) and clamps, as a table."""
    assert dmi_length(period, sd, avg) == length


def test_laguerre_gamma_zero_compares_last_four_inputs():
    # with gamma 0 the elements are the last four inputs, newest first
    obj = q.LaguerreRSI(0.0)
    xs = [1.0, 2.0, 3.0, 4.0, 2.0, 5.0, 5.0]
    # l = (2,1,1,1), (3,2,1,1), (4,3,2,1), (2,4,3,2), (5,2,4,3), (5,5,2,4)
    want = [50.0, 100.0, 100.0, 100.0, (2.0 * 100) / 4.0, (4.0 * 100) / 6.0, (3.0 * 100) / 5.0]
    assert_rows(update_rows(obj, xs), want)


def test_adaptive_rsi_period_one():
    s = (SPAN + FLOOR) * (SPAN + FLOOR)
    ag1, al1 = 1.0, 0.0
    ag2, al2 = ((0.0 - ag1) * s) + ag1, ((1.0 - al1) * s) + al1  # change -1: er 1
    ag3, al3 = ((0.0 - ag2) * FLOOR_SQ) + ag2, ((0.0 - al2) * FLOOR_SQ) + al2  # no change: floor factor
    want = [None, 100.0, (ag2 / (al2 + ag2)) * 100, (ag3 / (al3 + ag3)) * 100]
    assert_rows(update_rows(q.ADAPTIVERSI(1), [1.0, 2.0, 1.0, 1.0]), want)
    assert SPAN == 2 / 3 - 2 / 31 and FLOOR == 2 / 31 and FLOOR_SQ == FLOOR * FLOOR


def test_rsx_ready_counts_changes():
    """is_ready turns true after `length` changes and the filters move during
    warm-up: a NaN in the middle counts for nothing."""
    obj = q.RSX(3)
    flags = []
    for x in [1.0, 2.0, NAN, 3.0, 5.0, 4.0]:
        obj.update(x)
        flags.append(obj.is_ready())
    assert flags == [False, False, False, False, True, True]
