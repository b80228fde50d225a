"""Rate of change (MOM, ROC, ROCP, ROCR, ROCR100), KST, Coppock, TRIX, TSI, PMO,
WAVE_PM and AnchoredRSI: worked examples, references written from the rules,
and the rules particular to each class (zero denominators, overflowing
stages, re-anchoring)."""

import math
from collections import deque

import pytest

import quorix as q
from contract import assert_rows, update_rows, walk as random_walk
import helpers
from helpers import Sma, wma_resums, wma_sums

NAN, INF = math.nan, math.inf


def walk(n, seed, start=100.0, step=1.0, nans=(), zeros=()):
    """The shared walk to 3 places, with NaN and 0.0 at the given positions."""
    xs = random_walk(n, seed, start, step, places=3)
    for i in nans:
        xs[i] = NAN
    for i in zeros:
        xs[i] = 0.0
    return xs


# ------------------------------------------------------------------ references


Ema = helpers.Ema

RATE = {
    "MOM": lambda x, p: x - p,
    "ROC": lambda x, p: 0.0 if p == 0 else ((x - p) / p) * 100,
    "ROCP": lambda x, p: 0.0 if p == 0 else (x - p) / p,
    "ROCR": lambda x, p: 0.0 if p == 0 else x / p,
    "ROCR100": lambda x, p: 0.0 if p == 0 else (x / p) * 100,
}


class Lag:
    """The newest accepted value against the one `n` accepted values earlier."""

    def __init__(self, n, kind="ROC"):
        self.n, self.f, self.win = n, RATE[kind], deque(maxlen=n + 1)

    def update(self, x):
        if not math.isfinite(x):
            return None
        self.win.append(x)
        return self.f(x, self.win[0]) if len(self.win) == self.n + 1 else None


class Wma:
    """The weighted average: weights 1 (oldest) .. n (newest) over a ring; the
    weighted sum moves by n x + (ws - sum) and both sums are recomputed from
    -0.0 on every 16th wrap of the write position once the ring is full, and
    when a value leaving dwarfs the window."""

    def __init__(self, n):
        self.n, self.ring, self.head, self.filled, self.wraps = n, [0.0] * n, 0, 0, 0
        self.ws = self.total = 0.0
        self.den = ((n + 1.0) * n) * 0.5

    def update(self, x):
        if not math.isfinite(x):
            return None
        n = self.n
        if self.filled < n:
            self.ring[self.head] = x
            self.head = (self.head + 1) % n
            self.total = x + self.total
            self.filled += 1
            if self.filled < n:
                return None
            w = -0.0
            for k, v in enumerate(self.ring[self.head:] + self.ring[: self.head]):
                w = w + (k + 1.0) * v
            self.ws = w
            return self.ws / self.den
        old = self.ring[self.head]
        self.ring[self.head] = x
        self.ws = (float(n) * x) + (self.ws - self.total)
        self.total = (self.total - old) + x
        self.head += 1
        h = self.head % n
        window = self.ring[h:] + self.ring[:h]
        if wma_resums(old, x, window, self.ws, self.total):
            self.ws, self.total = wma_sums(window)
        if self.head == n:
            self.head, self.wraps = 0, self.wraps + 1
            if self.wraps == 16:
                self.ws, self.total = wma_sums(self.ring)
                self.wraps = 0
        return self.ws / self.den


def kst_ref(lens, xs):
    rates = [Lag(n) for n in lens[:4]]
    smooths = [Sma(n) for n in lens[4:8]]
    signal, out = Sma(lens[8]), []
    for x in xs:
        if not math.isfinite(x):
            out.append(None)
            continue
        s = []
        for rate, smooth in zip(rates, smooths):
            r = rate.update(x)
            s.append(None if r is None else smooth.update(r))
        if None in s:
            out.append(None)
            continue
        k = ((s[0] + (s[1] + s[1])) + 3.0 * s[2]) + 4.0 * s[3]
        g = signal.update(k)
        out.append(None if g is None else (k, g))
    return out


def coppock_ref(long, short, n, xs):
    a, b, w, out = Lag(long), Lag(short), Wma(n), []
    for x in xs:
        if not math.isfinite(x):
            out.append(None)
            continue
        ra, rb = a.update(x), b.update(x)
        out.append(None if ra is None or rb is None else w.update(ra + rb))
    return out


def trix_ref(n, xs):
    e1, e2, e3, prev, out = Ema(n), Ema(n), Ema(n), None, []
    for x in xs:
        v1 = e1.update(x) if math.isfinite(x) else None
        v2 = e2.update(v1) if v1 is not None else None  # Ema refuses a non-finite value
        v3 = e3.update(v2) if v2 is not None else None
        if v3 is None:
            out.append(None)
        elif prev is None:
            prev = v3
            out.append(None)
        else:
            out.append(0.0 if prev == 0 else ((v3 - prev) * 100) / prev)
            prev = v3
    return out


def tsi_ref(long, short, xs):
    cl, cs, al, as_, prev, out = Ema(long), Ema(short), Ema(long), Ema(short), None, []
    for x in xs:
        if not math.isfinite(x):
            out.append(None)
            continue
        if prev is None:
            prev = x
            out.append(None)
            continue
        m, prev = x - prev, x
        if not math.isfinite(m):
            out.append(None)
            continue
        c = cl.update(m)
        num = cs.update(c) if c is not None else None
        a = al.update(abs(m))
        den = as_.update(a) if a is not None else None
        if num is None or den is None:
            out.append(None)
        else:
            out.append(0.0 if den == 0 else (100 * num) / den)
    return out


def pmo_ref(s1, s2, xs):
    first, second, prev, out = Ema(1, 2.0 / s1), Ema(1, 2.0 / s2), None, []
    for x in xs:
        if not math.isfinite(x):
            out.append(None)
            continue
        if prev is None:
            prev = x
            out.append(None)
            continue
        p, prev = prev, x
        r = 0.0 if p == 0 else ((x / p) + (-1.0)) * 100
        f = first.update(r)  # refuses a non-finite rate
        out.append(None if f is None else second.update(10 * f))
    return out


def wave_pm_ref(length, smoothing, xs):
    win, power, smooth, out = deque(maxlen=length + 1), Ema(length), Ema(smoothing), []
    for x in xs:
        if not math.isfinite(x):
            out.append(None)
            continue
        win.append(x)
        if len(win) <= length:
            out.append(None)
            continue
        m = x - win[0]
        qm = m * m
        a = power.update(qm)
        if a is None:
            out.append(None)
            continue
        t = 0.0 if a <= 0 else 1.0 - math.exp((-qm) / (a + a))
        v = smooth.update(t)
        out.append(None if v is None else 100 * v)
    return out


def anchored_ref(xs):
    prev, gains, losses, out = None, 0.0, 0.0, []
    for x in xs:
        if not math.isfinite(x):
            out.append(None)
            continue
        if prev is None:
            prev = x
            out.append(None)
            continue
        d, prev = x - prev, x
        if d > 0:
            gains = d + gains
        elif d < 0:
            losses = losses - d
        if losses == 0:
            out.append(50.0 if gains == 0 else 100.0)
        else:
            out.append(100 - 100 / (gains / losses + 1))
    return out


# ------------------------------------------------------------------ worked examples

UP = [float(i) for i in range(80)]
DOWN = [-v for v in UP]
FLAT = [7.0] * 80
CHANGE = 100 * (1 - math.exp(-0.5))

EXAMPLES = [
    (q.ROC(3), [3.0, 1.0, 2.0, 7.0], [None] * 3 + [133.33333333333331]),  # divide, then times 100
    (q.ROCR100(1), [3.0, 1.0], [None, 33.33333333333333]),
    (q.MOM(2), [5.0, NAN, 6.0, 9.0], [None, None, None, 4.0]),
    (q.ROC(1), [1e-310, 1.0], [None, INF]),
    # A lagged zero of either sign: +0.0 from the dividing members, the value itself from MOM.
    (q.ROC(1), [0.0, 5.0, -0.0, 2.0], [None, 0.0, -100.0, 0.0]),
    (q.ROCP(1), [-0.0, -3.0], [None, 0.0]),
    (q.ROCR(1), [0.0, -3.0], [None, 0.0]),
    (q.ROCR100(1), [-0.0, 3.0], [None, 0.0]),
    (q.MOM(1), [0.0, -3.0, 3.0], [None, -3.0, 6.0]),
    (q.KST(1, 1, 1, 1, 1, 1, 1, 1, 1), [100.0, 110.0], [None, (100.0, 100.0)]),
    (q.KST(1, 1, 1, 1, 1, 1, 1, 1, 1), [0.0, 5.0, 5.0], [None, (0.0, 0.0), (0.0, 0.0)]),
    (q.Coppock(1, 1, 1), [100.0, 110.0], [None, 20.0]),
    (q.Coppock(1, 1, 1), [-0.0, 3.0, 0.0, 1.0], [None, 0.0, -200.0, 0.0]),
    (q.TRIX(1), [3.0, 5.0], [None, 66.66666666666667]),
    (q.TRIX(3), [0.0] * 10, [None] * 7 + [0.0] * 3),
    (q.TSI(1, 1), [10.0, 11.0], [None, 100.0]),
    (q.TSI(1, 1), [10.0, 9.0], [None, -100.0]),
    (q.TSI(1, 1), [10.0, 10.0], [None, 0.0]),
    (q.TSI(25, 13), FLAT, [None] * 37 + [0.0] * 43),
    (q.TSI(25, 13), UP, [None] * 37 + [100.0] * 43),
    (q.TSI(25, 13), DOWN, [None] * 37 + [-100.0] * 43),
    (q.PMO(), [100.0, 101.0], [None, 10.000000000000009]),  # a quotient minus one
    (q.PMO(2, 2), [4.0, 5.0, 4.0], [None, 250.0, -199.99999999999997]),  # both alphas 1: 10 x the latest rate
    (q.WAVE_PM(1, 1), [5.0, 6.0], [None, CHANGE]),
    (q.WAVE_PM(1, 1), [5.0, 5.0], [None, 0.0]),
    (q.WAVE_PM(), FLAT, [None] * 65 + [0.0] * 15),
    (q.AnchoredRSI(), [10.0, 11.0], [None, 100.0]),
    (q.AnchoredRSI(), [10.0, 9.0], [None, 0.0]),
    (q.AnchoredRSI(), [10.0, 10.0], [None, 50.0]),
    (q.AnchoredRSI(), [10.0, 12.0, 11.0], [None, 100.0, 66.66666666666666]),
]


@pytest.mark.parametrize("obj,xs,want", EXAMPLES, ids=[f"{type(o).__name__}-{i}" for i, (o, _, _) in enumerate(EXAMPLES)])
def test_worked_examples(obj, xs, want):
    assert_rows(update_rows(obj, xs), want)


def test_same_moves_of_one_size_approach_the_fixed_term():
    # Every change over 4 bars is 8: the power average settles on 64, so t = 1 - exp(-0.5).
    xs = [100.0 + 2.0 * i for i in range(400)]
    out = q.WAVE_PM(4, 3).batch(xs)
    assert out[-1] == pytest.approx(CHANGE, rel=1e-12)


def test_pmo_after_a_zero_price_decays_instead_of_dividing():
    xs = [100.0, 101.0, 0.0, 5.0, 6.0]
    assert_rows(update_rows(q.PMO(), xs), pmo_ref(35, 20, xs))
    assert all(math.isfinite(v) for v in q.PMO().batch(xs)[1:])


# ------------------------------------------------------------------ references over long streams

STREAM = walk(900, 21, nans=(3, 40, 41, 500), zeros=(60, 61, 300))
# Tiny lagged prices (rates overflow to infinities), huge moves (squares, sums
# and changes overflow) and exact zeros of both signs.
WILD = walk(600, 22)
for i in range(0, 600, 45):
    WILD[i] = 1e-310
for i in range(20, 600, 61):
    WILD[i : i + 3] = [1.5e308, -1.5e308, 1.2e308]
for i in range(33, 600, 70):
    WILD[i : i + 2] = [0.0, -0.0]
WILD[100] = INF
STREAMS = {"walk": STREAM, "wild": WILD}


def _both_paths(make, want, xs):
    assert_rows(update_rows(make(), xs), want)
    assert_rows(make().batch(xs), want)


@pytest.mark.parametrize("stream", STREAMS)
@pytest.mark.parametrize("name", RATE)
@pytest.mark.parametrize("period", [1, 4, 30])
def test_rate_family_follows_reference(name, period, stream):
    xs = STREAMS[stream]
    ref = Lag(period, name)
    _both_paths(lambda: getattr(q, name)(period), [ref.update(x) for x in xs], xs)


@pytest.mark.parametrize("stream", STREAMS)
@pytest.mark.parametrize("lens", [(10, 15, 20, 30, 10, 10, 10, 15, 9), (1, 2, 3, 4, 2, 1, 3, 1, 2),
                                  (30, 10, 5, 2, 3, 1, 7, 2, 4)])
def test_kst_follows_reference(lens, stream):
    xs = STREAMS[stream]
    _both_paths(lambda: q.KST(*lens), kst_ref(lens, xs), xs)


@pytest.mark.parametrize("stream", STREAMS)
@pytest.mark.parametrize("args", [(14, 11, 10), (1, 1, 1), (5, 10, 3), (2, 3, 20)])
def test_coppock_follows_reference(args, stream):
    xs = STREAMS[stream]
    _both_paths(lambda: q.Coppock(*args), coppock_ref(*args, xs), xs)


@pytest.mark.parametrize("stream", STREAMS)
@pytest.mark.parametrize("period", [1, 2, 30])
def test_trix_follows_reference(period, stream):
    xs = STREAMS[stream]
    _both_paths(lambda: q.TRIX(period), trix_ref(period, xs), xs)


@pytest.mark.parametrize("stream", STREAMS)
@pytest.mark.parametrize("args", [(25, 13), (1, 1), (3, 10)])
def test_tsi_follows_reference(args, stream):
    xs = STREAMS[stream]
    _both_paths(lambda: q.TSI(*args), tsi_ref(*args, xs), xs)


@pytest.mark.parametrize("stream", STREAMS)
@pytest.mark.parametrize("args", [(35, 20), (2, 2), (3, 7)])
def test_pmo_follows_reference(args, stream):
    xs = STREAMS[stream]
    _both_paths(lambda: q.PMO(*args), pmo_ref(*args, xs), xs)


@pytest.mark.parametrize("stream", STREAMS)
@pytest.mark.parametrize("args", [(32, 3), (1, 1), (5, 2)])
def test_wave_pm_follows_reference(args, stream):
    xs = STREAMS[stream]
    _both_paths(lambda: q.WAVE_PM(*args), wave_pm_ref(*args, xs), xs)


@pytest.mark.parametrize("stream", STREAMS)
def test_anchored_rsi_follows_reference(stream):
    xs = STREAMS[stream]
    _both_paths(q.AnchoredRSI, anchored_ref(xs), xs)


def test_wild_stream_reaches_the_overflow_rules():
    # Without these the wild references would not test what they are for.
    lag = Lag(1)
    rates = [lag.update(x) for x in WILD]
    assert any(r is not None and math.isinf(r) for r in rates)
    assert sum(r is None for r in kst_ref((1,) * 9, WILD)) > 20
    assert sum(v is None for v in coppock_ref(1, 1, 1, WILD)) > 20
    assert any(v is None for v in wave_pm_ref(1, 1, WILD[1:]))


# ------------------------------------------------------------------ class rules


def test_kst_classic_is_the_default_and_independent():
    a, b = q.KST.classic(), q.KST()
    assert type(a) is q.KST and a is not q.KST.classic()
    xs = walk(120, 5)
    assert_rows(update_rows(a, xs), update_rows(b, xs))
    assert q.KST.classic().is_ready() is False  # a fresh object each time


def test_kst_line_exists_before_the_signal():
    # The line starts at input 45 with the defaults; nothing is returned before 53.
    outs = update_rows(q.KST(), walk(60, 9))
    assert outs[:52] == [None] * 52 and all(o is not None for o in outs[52:])


def test_anchored_rsi_set_anchor():
    r = q.AnchoredRSI()
    assert update_rows(r, [10.0, 12.0, 11.0])[-1] == 66.66666666666666
    assert r.set_anchor() is None
    assert r.value == 66.66666666666666 and r.is_ready()  # nothing changes until the next bar
    assert r.update(NAN) is None and r.value == 66.66666666666666  # still pending
    assert r.update(20.0) is None  # the new anchor
    assert r.value is None and r.is_ready() is False
    assert r.update(19.0) == 0.0  # the RSI of that single change
    assert r.warmup_period() == 2
    r.set_anchor()
    assert_rows(r.batch([1.0, 2.0, 3.0]), [None, 100.0, 100.0])


def test_anchored_rsi_reset_drops_a_pending_anchor():
    r = q.AnchoredRSI()
    update_rows(r, [1.0, 2.0])
    r.set_anchor()
    r.reset()
    assert_rows(update_rows(r, [5.0, 4.0]), [None, 0.0])


def test_values_stay_in_range():
    xs = walk(2000, 31)
    assert all(0.0 <= v <= 100.0 for v in q.WAVE_PM(8, 3).batch(xs)[20:])
    assert all(0.0 <= v <= 100.0 for v in q.AnchoredRSI().batch(xs)[1:])
    assert all(-100.0 <= v <= 100.0 for v in q.TSI(5, 3).batch(xs)[8:])


# ------------------------------------------------------------------ cross-check with TA-Lib

PEERS = [
    (lambda: q.MOM(10), "MOM", (10,)),
    (lambda: q.ROC(10), "ROC", (10,)),
    (lambda: q.ROCP(10), "ROCP", (10,)),
    (lambda: q.ROCR(10), "ROCR", (10,)),
    (lambda: q.ROCR100(10), "ROCR100", (10,)),
    (lambda: q.TRIX(30), "TRIX", (30,)),
    (lambda: q.TSI(25, 13), "TSI", (25, 13)),
    (lambda: q.Coppock(14, 11, 10), "COPPOCK", (10, 11, 14)),
]


@pytest.mark.parametrize("make,fn,args", PEERS, ids=[p[1] for p in PEERS])
def test_agrees_with_talib(make, fn, args):
    talib = pytest.importorskip("talib")
    np = pytest.importorskip("numpy")
    xs = walk(3000, 41, start=1000.0)
    theirs = getattr(talib, fn)(np.array(xs), *args)
    ours = make().batch(xs)
    both = [(a, b) for a, b in zip(ours, theirs) if math.isfinite(a) and math.isfinite(b)]
    assert len(both) > 2000
    assert all(a == pytest.approx(b, rel=1e-9, abs=1e-9) for a, b in both)
