"""RSI, its composites and CMO: worked examples, references written from the
rules, the RSI batch paths and the constructor rules particular to each class."""

import math
from collections import deque

import pytest

import quorix as q
from contract import as_rows as rows, assert_rows, batch_rows, same, update_rows, walk
from helpers import Cmo, Ema, fma

NAN = math.nan


class RsiRef:
    def __init__(self, n):
        self.n, self.prev, self.gains, self.losses, self.ag, self.al = n, None, [], [], None, None

    def step(self, x):
        if not math.isfinite(x):
            return None
        if self.prev is None:
            self.prev = x
            return None
        d = x - self.prev
        self.prev = x
        g = d if d > 0 else 0.0
        lo = -d if d < 0 else 0.0
        if self.ag is None:
            self.gains.append(g)
            self.losses.append(lo)
            if len(self.gains) < self.n:
                return None
            sg = sl = -0.0
            for v in self.gains:
                sg += v
            for v in self.losses:
                sl += v
            self.ag, self.al = sg / self.n, sl / self.n
        else:
            inv = 1.0 / self.n
            self.ag = fma(self.ag, self.n - 1.0, g) * inv
            self.al = fma(self.al, self.n - 1.0, lo) * inv
        t = self.al + self.ag
        return 50.0 if t == 0 else (self.ag * 100) / t


def stoch_rsi_ref(rp, sp, xs):
    rsi, win, out = RsiRef(rp), deque(maxlen=sp), []
    for x in xs:
        r = rsi.step(x)
        if r is None:
            out.append(None)
            continue
        win.append(r)
        if len(win) < sp:
            out.append(None)
            continue
        hi, lo = max(win), min(win)
        out.append(50.0 if hi - lo == 0 else ((r - lo) * 100) / (hi - lo))
    return out


def connors_ref(pr, ps, pk, xs):
    price, streak_rsi, rets, prev, streak, out = RsiRef(pr), RsiRef(ps), deque(maxlen=pk), None, 0.0, []
    for x in xs:
        if not math.isfinite(x):
            out.append(None)
            continue
        rp = price.step(x)
        if prev is None:
            prev = x
            out.append(None)
            continue
        if x > prev:
            streak = max(streak, 0.0) + 1
        elif x < prev:
            streak = min(streak, 0.0) - 1
        else:
            streak = 0.0
        rs = streak_rsi.step(streak)
        if prev != 0:
            rets.append((x - prev) / prev)
        prev = x
        if len(rets) < pk or rp is None or rs is None:
            out.append(None)
            continue
        pct = (sum(1 for r in rets if r < rets[-1]) * 100.0) / pk
        out.append(((rp + rs) + pct) / 3)
    return out


def qqe_ref(n, s, factor, xs):
    rsi, ma, mv, band = RsiRef(n), Ema(s), Ema(2 * n - 1), Ema(2 * n - 1)
    prev, bands, out = None, None, []
    for x in xs:
        r = rsi.step(x)
        m = None if r is None else ma.update(r)
        if m is None:
            out.append(None)
            continue
        if prev is None:
            prev = m
            out.append(None)
            continue
        p, prev = prev, m
        atr = mv.update(abs(m - p))
        dar = None if atr is None else band.update(atr)
        if dar is None:
            out.append(None)
            continue
        lc, sc = m - dar * factor, m + dar * factor
        if bands is None:
            bands = (lc, sc, 1)
            out.append((m, lc))
            continue
        L, S, T = bands
        nl = max(L, lc) if (L < p and L < m) else lc
        ns = min(S, sc) if (p < S and m < S) else sc
        T = 1 if (p <= S and m > S) else (-1 if (p >= L and m < L) else T)
        bands = (nl, ns, T)
        out.append((m, nl if T == 1 else ns))
    return out


def cmo_ref(n, xs):
    c = Cmo(n)
    return [c.update(x) for x in xs]


# ------------------------------------------------------------------ worked examples

RISE = [float(i) for i in range(1, 41)]
FALL = RISE[::-1]
FLAT = [7.0] * 40

EXAMPLES = [
    (q.RSI(2), [1, 2, 3, 2, 2, 1, NAN, 4], [None, None, 100.0, 50.0, 50.0, 16.666666666666668, None, 83.33333333333333]),
    (q.RSI(3), [10, 11, 10, 12, 12, 11], [None, None, None, 75.0, 75.0, 48.00000000000001]),
    (q.RSI(1), [5, 6, 6, 4, 9], [None, 100.0, 50.0, 0.0, 100.0]),
    (q.RSI(14), FLAT[:16], [None] * 14 + [50.0, 50.0]),
    (q.RSI(14), RISE[:16], [None] * 14 + [100.0, 100.0]),
    (q.RSI(14), FALL[:16], [None] * 14 + [0.0, 0.0]),
    (q.FisherRSI(14), RISE[:16], [None] * 14 + [3.8002011672502] * 2),
    (q.FisherRSI(14), FALL[:16], [None] * 14 + [-3.8002011672502] * 2),
    (q.FisherRSI(14), FLAT[:16], [None] * 14 + [0.0, 0.0]),
    (q.FisherRSI(3), [10, 11, 10, 12, 12], [None] * 3 + [0.5493061443340549] * 2),
    (q.StochRSI(2, 3), [1, 2, 3, 2, 2, 1, 4], [None] * 4 + [0.0, 0.0, 100.0]),
    (q.StochRSI(1, 1), [3, 1, 4, 1, 5], [None, 50.0, 50.0, 50.0, 50.0]),
    (q.StochRSI(14, 14), RISE[:29], [None] * 27 + [50.0, 50.0]),
    (q.ConnorsRSI(3, 2, 3), [10, 11, 12, 11, 11, 13, 12, 14],
     [None] * 3 + [30.555555555555554, 50.0, 74.44444444444444, 28.897730621868558, 59.913793103448285]),
    (q.ConnorsRSI(2, 2, 2), [5, 6, 7, 8, 9], [None] * 3 + [66.66666666666667] * 2),
    (q.QQE(2, 2, 4.236), [10, 11, 12, 11, 13, 12, 14, 13, 15], [None] * 8 + [(72.78221752365707, 12.788079580951688)]),
    (q.CMO(14), RISE[:16], [None] * 14 + [100.0, 100.0]),
    (q.CMO(14), FALL[:16], [None] * 14 + [-100.0, -100.0]),
    (q.CMO(14), FLAT[:16], [None] * 14 + [0.0, 0.0]),
    (q.CMO(1), [5, 6, 6, 4, NAN, 9], [None, 100.0, 0.0, -100.0, None, 100.0]),
    (q.CMO(2), [1, 2, math.inf, 4, 3], [None, None, None, 100.0, 33.333333333333336]),
    (q.DerivativeOscillator(1, 1, 1, 1), [3, 5, 4], [None, 0.0, 0.0]),
    (q.DerivativeOscillator(), FLAT[:30], [None] * 28 + [0.0, 0.0]),
]


@pytest.mark.parametrize("obj,xs,want", EXAMPLES, ids=lambda v: repr(v) if isinstance(v, str) else None)
def test_worked_examples(obj, xs, want):
    assert_rows(update_rows(obj, xs), want)


def test_derivative_oscillator_signal_one_is_zero():
    d = q.DerivativeOscillator(4, 3, 2, 1)
    outs = [d.update(x) for x in walk(40, 1, places=3)]
    assert outs[:7] == [None] * 7 and outs[7:] == [0.0] * 33  # from input 4 + 3 + 2 - 1


# ------------------------------------------------------------------ references over long streams

STREAM = walk(900, 21, nans=(3, 40, 41, 500), places=3)


@pytest.mark.parametrize("period", [1, 2, 14, 50])
def test_rsi_follows_reference(period):
    ref = RsiRef(period)
    want = [ref.step(x) for x in STREAM]
    assert_rows(update_rows(q.RSI(period), STREAM), want)
    clean = [x for x in STREAM if math.isfinite(x)]
    ref = RsiRef(period)
    assert_rows(q.RSI(period).batch(clean), [ref.step(x) for x in clean])  # the shortcut


@pytest.mark.parametrize("period", [1, 3, 14])
def test_cmo_follows_reference(period):
    assert_rows(q.CMO(period).batch(STREAM), cmo_ref(period, STREAM))


@pytest.mark.parametrize("rp,sp", [(2, 3), (14, 14), (1, 5)])
def test_stoch_rsi_follows_reference(rp, sp):
    assert_rows(q.StochRSI(rp, sp).batch(STREAM), stoch_rsi_ref(rp, sp, STREAM))


@pytest.mark.parametrize("args", [(3, 2, 100), (3, 2, 1), (5, 10, 3)])
def test_connors_rsi_follows_reference(args):
    xs = walk(600, 4, start=0.5, step=0.3, nans=(10, 300), zeros=(50, 51, 200), places=3)
    assert_rows(q.ConnorsRSI(*args).batch(xs), connors_ref(*args, xs))


@pytest.mark.parametrize("args", [(14, 5, 4.236), (2, 2, 4.236), (3, 1, 0.5)])
def test_qqe_follows_reference(args):
    assert_rows(q.QQE(*args).batch(STREAM), qqe_ref(*args, STREAM))


def test_qqe_long_band_ratchets_and_crossing_switches():
    outs = [o for o in q.QQE(3, 2, 1.0).batch(walk(3000, 17, places=3)) if not math.isnan(o[1])]
    ratchets = switches = 0
    for (p, prev_line), (m, line) in zip(outs, outs[1:]):
        if prev_line > p:  # previous trailing line was the short band
            continue
        if prev_line < p and prev_line < m and line <= m:  # still long: the band never falls
            assert line >= prev_line
            ratchets += 1
        if p >= prev_line > m:  # crossed below the long band: the short band on that very step
            assert line > m
            switches += 1
    assert ratchets > 100 and switches > 10


# ------------------------------------------------------------------ RSI batch paths

LONG = walk(20000, 8, start=1000.0, step=2.0, places=3)


def test_batch_shortcut_after_reset_and_split():
    r = q.RSI(14)
    whole = batch_rows(r.batch(LONG))
    r.reset()
    again = batch_rows(r.batch(LONG))
    split_obj = q.RSI(14)
    split = batch_rows(split_obj.batch(LONG[:7])) + batch_rows(split_obj.batch(LONG[7:]))
    ref = RsiRef(14)
    want = [ref.step(x) for x in LONG]
    for got in (whole, again, split):
        assert_rows(got, want)
    assert r.value == whole[-1] and split_obj.value == whole[-1]


@pytest.mark.parametrize("period", [1, 14, 100])
def test_batch_fast_within_tolerance_and_continues(period):
    exact_obj, fast_obj = q.RSI(period), q.RSI(period)
    exact, fast = rows(exact_obj.batch(LONG)), rows(fast_obj.batch_fast(LONG))
    assert all(math.isnan(v) for v in fast[:period])
    assert same(fast[period], exact[period])
    assert max(abs(a - b) for a, b in zip(fast[period:], exact[period:])) <= 1e-9
    assert fast_obj.value == fast[-1] and fast_obj.is_ready()
    more = walk(50, 9, start=LONG[-1], places=3)
    for a, b in zip([exact_obj.update(x) for x in more], [fast_obj.update(x) for x in more]):
        assert abs(a - b) <= 1e-9


def test_batch_fast_of_minimal_length_equals_batch():
    xs = LONG[:15]
    got, want = rows(q.RSI(14).batch_fast(xs)), rows(q.RSI(14).batch(xs))
    assert all(math.isnan(v) for v in got[:14]) and same(got[14], want[14])


def test_batch_fast_accepts_the_limit_itself():
    xs = [1e100, -1e100] * 20
    a, b = q.RSI(3), q.RSI(3)
    got, want = rows(a.batch_fast(xs)), rows(b.batch(xs))
    assert same(got[3], want[3])


@pytest.mark.parametrize("period", [1, 2, 14])
def test_rsi_seeded_step_matches_batch_over_a_long_stream(period):
    xs = [math.nan if i % 97 == 5 else p for i, p in enumerate(walk(3000, period, 50.0))]
    u, b = q.RSI(period), q.RSI(period)
    want = [u.update(x) for x in xs]
    assert_rows(batch_rows(b.batch(xs[:1000])) + batch_rows(b.batch(xs[1000:])), want)
    assert same(b.value, u.value)
    assert_rows(update_rows(b, xs[:50]), update_rows(u, xs[:50]))
