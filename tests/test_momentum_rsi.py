"""RSI, its composites and CMO: worked examples, references written from the
rules, the RSI batch paths and the constructor rules particular to each class."""

import math
import random
from collections import deque

import pytest

import quorix as q
from contract import as_rows as rows, same
from helpers import Cmo, Ema, fma

NAN = math.nan
ZERO = "period must be greater than zero"
MAX = "invalid period: period exceeds the maximum supported window length (see MAX_PERIOD)"
FACTOR = "invalid period: QQE factor must be a finite positive value"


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


def walk(n, seed, start=100.0, step=1.0, nans=(), zeros=()):
    rnd = random.Random(seed)
    xs, p = [], start
    for i in range(n):
        p += rnd.gauss(0.0, step)
        xs.append(round(p, 3))
    for i in nans:
        xs[i] = NAN
    for i in zeros:
        xs[i] = 0.0
    return xs


def assert_same_stream(got, want):
    assert len(got) == len(want)
    for i, (g, w) in enumerate(zip(got, want)):
        if w is None:
            assert g is None or (isinstance(g, float) and math.isnan(g)) or all(math.isnan(v) for v in g), i
        else:
            assert same(g if isinstance(g, float) else tuple(g), w), f"row {i}: {g} != {w}"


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
    assert_same_stream([obj.update(x) for x in xs], want)


def test_derivative_oscillator_signal_one_is_zero():
    d = q.DerivativeOscillator(4, 3, 2, 1)
    outs = [d.update(x) for x in walk(40, 1)]
    assert outs[:7] == [None] * 7 and outs[7:] == [0.0] * 33  # from input 4 + 3 + 2 - 1


# ------------------------------------------------------------------ references over long streams

STREAM = walk(900, 21, nans=(3, 40, 41, 500))


@pytest.mark.parametrize("period", [1, 2, 14, 50])
def test_rsi_follows_reference(period):
    ref = RsiRef(period)
    want = [ref.step(x) for x in STREAM]
    r = q.RSI(period)
    assert_same_stream([r.update(x) for x in STREAM], want)
    clean = [x for x in STREAM if math.isfinite(x)]
    ref = RsiRef(period)
    assert_same_stream(rows(q.RSI(period).batch(clean)), [ref.step(x) for x in clean])  # the shortcut


@pytest.mark.parametrize("period", [1, 3, 14])
def test_cmo_follows_reference(period):
    assert_same_stream(rows(q.CMO(period).batch(STREAM)), cmo_ref(period, STREAM))


@pytest.mark.parametrize("rp,sp", [(2, 3), (14, 14), (1, 5)])
def test_stoch_rsi_follows_reference(rp, sp):
    assert_same_stream(rows(q.StochRSI(rp, sp).batch(STREAM)), stoch_rsi_ref(rp, sp, STREAM))


@pytest.mark.parametrize("args", [(3, 2, 100), (3, 2, 1), (5, 10, 3)])
def test_connors_rsi_follows_reference(args):
    xs = walk(600, 4, start=0.5, step=0.3, nans=(10, 300), zeros=(50, 51, 200))
    assert_same_stream(rows(q.ConnorsRSI(*args).batch(xs)), connors_ref(*args, xs))


@pytest.mark.parametrize("args", [(14, 5, 4.236), (2, 2, 4.236), (3, 1, 0.5)])
def test_qqe_follows_reference(args):
    out = q.QQE(*args).batch(STREAM)
    assert out.shape == (len(STREAM), 2)
    assert_same_stream(rows(out), qqe_ref(*args, STREAM))


def test_qqe_long_band_ratchets_and_crossing_switches():
    outs = [o for o in q.QQE(3, 2, 1.0).batch(walk(3000, 17)) if not math.isnan(o[1])]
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

LONG = walk(20000, 8, start=1000.0, step=2.0)


def test_batch_shortcut_after_reset_and_split():
    r = q.RSI(14)
    whole = rows(r.batch(LONG))
    r.reset()
    assert r.value is None and not r.is_ready()
    again = rows(r.batch(LONG))
    split_obj = q.RSI(14)
    split = rows(split_obj.batch(LONG[:7])) + rows(split_obj.batch(LONG[7:]))
    ref = RsiRef(14)
    want = [ref.step(x) for x in LONG]
    for got in (whole, again, split):
        assert_same_stream(got, want)
    assert r.value == whole[-1] and split_obj.value == whole[-1]


@pytest.mark.parametrize("period", [1, 14, 100])
def test_batch_fast_within_tolerance_and_continues(period):
    exact_obj, fast_obj = q.RSI(period), q.RSI(period)
    exact, fast = rows(exact_obj.batch(LONG)), rows(fast_obj.batch_fast(LONG))
    assert all(math.isnan(v) for v in fast[:period])
    assert same(fast[period], exact[period])
    assert max(abs(a - b) for a, b in zip(fast[period:], exact[period:])) <= 1e-9
    assert fast_obj.value == fast[-1] and fast_obj.is_ready()
    more = walk(50, 9, start=LONG[-1])
    for a, b in zip([exact_obj.update(x) for x in more], [fast_obj.update(x) for x in more]):
        assert abs(a - b) <= 1e-9


def test_batch_fast_of_minimal_length_equals_batch():
    xs = LONG[:15]
    got, want = rows(q.RSI(14).batch_fast(xs)), rows(q.RSI(14).batch(xs))
    assert all(math.isnan(v) for v in got[:14]) and same(got[14], want[14])


def _primed():
    r = q.RSI(14)
    r.update(LONG[0])
    return r


@pytest.mark.parametrize("make,xs", [
    (lambda: q.RSI(14), LONG[:3000] + [NAN] + LONG[3000:4000]),   # NaN
    (lambda: q.RSI(14), LONG[:3000] + [1e101] + LONG[3000:4000]),  # finite but too large
    (lambda: q.RSI(14), [-1e100 * 1.0000001] + LONG[:100]),
    (lambda: q.RSI(14), LONG[:14]),                                # no longer than the period
    (_primed, LONG[1:4000]),                                       # not fresh
], ids=["nan", "above-limit", "above-limit-first", "short", "not-fresh"])
def test_batch_fast_falls_back_to_batch(make, xs):
    a, b = make(), make()
    got, want = rows(a.batch_fast(xs)), rows(b.batch(xs))
    assert all(same(x, y) for x, y in zip(got, want)) and len(got) == len(want)
    more = LONG[-30:]
    assert all(same(x, y) for x, y in zip([a.update(x) for x in more], [b.update(x) for x in more]))


def test_batch_fast_accepts_the_limit_itself():
    xs = [1e100, -1e100] * 20
    a, b = q.RSI(3), q.RSI(3)
    got, want = rows(a.batch_fast(xs)), rows(b.batch(xs))
    assert same(got[3], want[3])


# ------------------------------------------------------------------ surfaces and constructor rules

def test_surfaces():
    assert repr(q.RSI()) == "RSI(period=14)" and q.RSI().period == 14 and q.RSI().value is None
    assert repr(q.FisherRSI()) == "FisherRSI(period=14)" and q.FisherRSI(9).period == 9
    assert repr(q.StochRSI()) == "StochRSI(rsi_period=14, stoch_period=14)" and q.StochRSI().periods == (14, 14)
    assert repr(q.ConnorsRSI()) == "ConnorsRSI(period_rsi=3, period_streak=2, period_rank=100)"
    assert repr(q.CMO()) == "CMO(period=14)" and q.CMO(5).period == 5
    assert q.QQE().factor == 4.236 and q.QQE().warmup_period() == 72
    assert q.ConnorsRSI().warmup_period() == 101 and q.DerivativeOscillator().warmup_period() == 29
    assert q.StochRSI().warmup_period() == 28 and q.CMO().warmup_period() == 15
    assert not hasattr(q.FisherRSI(), "value")
    assert not hasattr(q.QQE(), "batch_fast") and not hasattr(q.QQE(), "value")
    for cls in (q.ConnorsRSI, q.DerivativeOscillator):
        assert not any(hasattr(cls(), g) for g in ("value", "period", "periods"))
    assert q.RSI.__text_signature__ is None or "period=14" in q.RSI.__text_signature__


def test_qqe_docstrings():
    assert q.QQE.update.__doc__ == "Returns `(rsi_ma, trailing_line)` or `None` during warmup."
    assert q.QQE.batch.__doc__ == ("Batch over a series of closes. Returns shape `(n, 2)` with columns\n"
                                   "`[rsi_ma, trailing_line]`. Warmup rows are NaN.")


@pytest.mark.parametrize("call,exc,msg", [
    (lambda: q.RSI(16777216), None, None),
    (lambda: q.CMO(16777216), None, None),
    (lambda: q.QQE(rsi_period=8388608), None, None),
    (lambda: q.QQE(factor=5e-324), None, None),
    (lambda: q.QQE(rsi_period=8388609), ValueError, MAX),
    (lambda: q.QQE(rsi_period=0, factor=math.nan), ValueError, ZERO),
    (lambda: q.QQE(smoothing=0, factor=-1.0), ValueError, ZERO),
    (lambda: q.QQE(rsi_period=16777217, factor=math.inf), ValueError, FACTOR),
    (lambda: q.QQE(factor=-0.0), ValueError, FACTOR),
    (lambda: q.QQE(factor=math.nan), ValueError, FACTOR),
    (lambda: q.QQE(smoothing=16777217), ValueError, MAX),
    (lambda: q.DerivativeOscillator(signal_period=16777217), ValueError, MAX),
    (lambda: q.DerivativeOscillator(smooth1=16777217, smooth2=0), ValueError, ZERO),
    (lambda: q.ConnorsRSI(16777217, 2, 0), ValueError, ZERO),
    (lambda: q.StochRSI(16777217, 0), ValueError, ZERO),
    (lambda: q.StochRSI(1, 2**62), MemoryError, None),
    (lambda: q.ConnorsRSI(3, 2, 2**64 - 1), MemoryError, None),
])
def test_constructor_rules(call, exc, msg):
    if exc is None:
        call()
        return
    with pytest.raises(exc) as info:
        call()
    if msg is not None:
        assert str(info.value) == msg


def test_argument_notes():
    with pytest.raises(OverflowError) as info:
        q.RSI(-1)
    assert "while processing 'period'" in getattr(info.value, "__notes__", [])
    with pytest.raises(TypeError) as info:
        q.QQE(factor="x")
    assert "while processing 'factor'" in getattr(info.value, "__notes__", [])
    r = q.RSI(2)
    with pytest.raises(TypeError) as info:
        r.update("x")
    assert "while processing 'value'" in getattr(info.value, "__notes__", [])


def test_non_finite_input_keeps_value():
    for obj in (q.RSI(2), q.StochRSI(2, 2), q.CMO(2), q.ConnorsRSI(2, 2, 2)):
        outs = [obj.update(x) for x in [1, 3, 2, 5, 4]]
        assert obj.value == outs[-1] if hasattr(obj, "value") else obj.is_ready()
        assert obj.update(NAN) is None and obj.update(-math.inf) is None
        if hasattr(obj, "value"):
            assert obj.value == outs[-1]
        obj.reset()
        assert not obj.is_ready()


@pytest.mark.parametrize("period", [1, 2, 14])
def test_rsi_seeded_step_matches_batch_over_a_long_stream(period):
    rnd = random.Random(period)
    xs, p = [], 50.0
    for i in range(3000):
        p += rnd.gauss(0, 1)
        xs.append(math.nan if i % 97 == 5 else p)
    u, b = q.RSI(period), q.RSI(period)
    want = [u.update(x) for x in xs]
    got = list(b.batch(xs[:1000])) + list(b.batch(xs[1000:]))
    for i, (g, w) in enumerate(zip(got, want)):
        assert (w is None and math.isnan(g)) or same(g, w), i
    assert same(b.value, u.value)
    assert [b.update(x) for x in xs[:50]] == [u.update(x) for x in xs[:50]]
