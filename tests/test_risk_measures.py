"""Risk measures: value at risk and tail ratios, level drawdowns, and the
drawdown-based ratios of returns.

Values are checked against the worked examples and against plain-Python
references: step-by-step ones (bit for bit), and for the episode measures a
second form that groups the positions under water instead of following
episodes as they open and close (also bit for bit: an episode's depth is the
largest drawdown of its run)."""

import math
import random
import struct

import pytest

import quorix as q
from contract import assert_rows, same

INF = math.inf
NAN = math.nan


def run(obj, xs):
    return [obj.update(x) for x in xs]


def returns(n, seed=1, sigma=0.02, zeros=0.1, crash=0.01):
    """Per-period returns: some exactly zero (+0.0 or -0.0), a few total losses
    (-1.0) and beyond (a short position's loss)."""
    rnd = random.Random(seed)
    out = []
    for _ in range(n):
        u = rnd.random()
        if u < zeros:
            out.append(rnd.choice((0.0, -0.0)))
        elif u < zeros + crash:
            out.append(rnd.choice((-1.0, -1.5)))
        else:
            out.append(rnd.gauss(0.0005, sigma))
    return out


def levels(n, seed=2, start=3.0):
    """Levels that cross zero now and then, with repeated values."""
    rnd = random.Random(seed)
    out, p = [], start
    for _ in range(n):
        p = p + rnd.gauss(0.0, 1.0)
        out.append(round(p, 1))
    return out


# ---------------------------------------------------------------- worked examples

EQ = (0.5, -0.5, 1.0, -0.5)
EXAMPLES = [
    # (label, factory, inputs, expected; ("about", v, tol) is approximate)
    ("var 2", lambda: q.ValueAtRisk(2), (-1.0, 3.0), [None, 0.7999999999999998]),
    ("cvar 2", lambda: q.ConditionalValueAtRisk(2), (-1.0, 3.0), [None, 1.0]),
    ("tail 2", lambda: q.TailRatio(2), (-1.0, 3.0), [None, 3.4999999999999996]),
    ("common sense 2", lambda: q.CommonSenseRatio(2), (-1.0, 3.0), [None, 10.499999999999998]),
    ("var 5", lambda: q.ValueAtRisk(5), (4.0, -1.0, 2.0, -3.0, 0.0), [None] * 4 + [2.5999999999999996]),
    ("var 5 at 0.9", lambda: q.ValueAtRisk(5, 0.9), (-3.0, -1.0, 0.0, 2.0, 4.0), [None] * 4 + [2.2]),
    ("cvar 5", lambda: q.ConditionalValueAtRisk(5), (0.0, 2.0, -3.0, 4.0, -1.0), [None] * 4 + [3.0]),
    ("cvar 5 at 0.6", lambda: q.ConditionalValueAtRisk(5, 0.6), (-3.0, -1.0, 0.0, 2.0, 4.0), [None] * 4 + [2.0]),
    ("tail 5", lambda: q.TailRatio(5), (2.0, -3.0, 4.0, 0.0, -1.0), [None] * 4 + [1.3846153846153844]),
    ("common sense 5", lambda: q.CommonSenseRatio(5), (-1.0, 4.0, -3.0, 2.0, 0.0), [None] * 4 + [2.0769230769230766]),
    ("cvar k rounds down", lambda: q.ConditionalValueAtRisk(20, 0.9), [-float(k) for k in range(1, 21)],
     [None] * 19 + [20.0]),
    ("cvar 100", lambda: q.ConditionalValueAtRisk(100), [-float(k) for k in range(1, 101)], [None] * 99 + [98.0]),
    ("var gains", lambda: q.ValueAtRisk(3), (0.0, 1.0, 2.0), [None, None, 0.0]),
    ("cvar gains", lambda: q.ConditionalValueAtRisk(3), (0.0, 1.0, 2.0), [None, None, 0.0]),
    ("tail zero q05", lambda: q.TailRatio(5), (0.0, 0.0, 0.0, 1.0, 2.0), [None] * 4 + [0.0]),
    ("common sense no loss", lambda: q.CommonSenseRatio(3), (0.0, 1.0, 2.0), [None, None, 0.0]),
    ("max drawdown", lambda: q.MaxDrawdown(3), (10.0, 8.0, 12.0, 6.0), [None, None, 0.2, 0.5]),
    ("max drawdown below zero", lambda: q.MaxDrawdown(2), (10.0, -5.0), [None, 1.5]),
    ("pain index", lambda: q.PainIndex(4), (10.0, 8.0, 10.0, 5.0), [None, None, None, 0.175]),
    ("average drawdown", lambda: q.AverageDrawdown(6), (10.0, 9.0, 10.0, 8.0, 9.0, 7.0), [None] * 5 + [0.2]),
    ("max drawdown non-positive", lambda: q.MaxDrawdown(3), (0.0, -1.0, -3.0, -2.0), [None, None, 0.0, 0.0]),
    ("pain non-positive", lambda: q.PainIndex(3), (0.0, -1.0, -3.0, -2.0), [None, None, 0.0, 0.0]),
    ("average non-positive", lambda: q.AverageDrawdown(3), (0.0, -1.0, -3.0, -2.0), [None, None, 0.0, 0.0]),
    ("max drawdown one", lambda: q.MaxDrawdown(1), (5.0, 1.0, -2.0), [0.0, 0.0, 0.0]),
    ("pain one", lambda: q.PainIndex(1), (5.0, 1.0, -2.0), [0.0, 0.0, 0.0]),
    ("average one", lambda: q.AverageDrawdown(1), (5.0, 1.0, -2.0), [0.0, 0.0, 0.0]),
    ("duration", lambda: q.DrawdownDuration(), (10.0, 9.0, 9.0, 10.0, 11.0, 8.0), [0, 1, 2, 0, 0, 1]),
    ("duration nan", lambda: q.DrawdownDuration(), (10.0, 9.0, NAN, 8.0, INF, 10.0), [0, 1, None, 2, None, 0]),
    ("recovery", lambda: q.RecoveryFactor(), (100.0, 50.0, 150.0), [0.0, -1.0, 1.0]),
    ("recovery zero first", lambda: q.RecoveryFactor(), (-0.0, 50.0, 10.0, 150.0), [None] * 4),
    ("calmar", lambda: q.CalmarRatio(4), EQ, [None] * 3 + [0.25]),
    ("sterling", lambda: q.SterlingRatio(4), EQ, [None] * 3 + [0.25]),
    ("burke", lambda: q.BurkeRatio(4), EQ, [None] * 3 + [("about", 0.1767767, 1e-7)]),
    ("martin", lambda: q.MartinRatio(4), EQ, [None] * 3 + [("about", 0.0035355, 1e-7)]),
    ("calmar open", lambda: q.CalmarRatio(3), (0.5, -0.5, 0.25), [None, None, ("about", 0.1666667, 1e-7)]),
    ("sterling open", lambda: q.SterlingRatio(3), (0.5, -0.5, 0.25), [None, None, ("about", 0.1666667, 1e-7)]),
    ("burke open", lambda: q.BurkeRatio(3), (0.5, -0.5, 0.25), [None, None, ("about", 0.1666667, 1e-7)]),
    ("calmar first loss", lambda: q.CalmarRatio(2), (-0.1, 0.0), [None, ("about", -0.5, 1e-12)]),
    ("calmar gains", lambda: q.CalmarRatio(3), (0.0, 0.1, 0.2, 0.0), [None, None, 0.0, 0.0]),
    ("martin gains", lambda: q.MartinRatio(3), (0.0, 0.1, 0.2, 0.0), [None, None, 0.0, 0.0]),
    ("sterling gains", lambda: q.SterlingRatio(3), (0.0, 0.1, 0.2, 0.0), [None, None, 0.0, 0.0]),
    ("burke gains", lambda: q.BurkeRatio(3), (0.0, 0.1, 0.2, 0.0), [None, None, 0.0, 0.0]),
    ("calmar nan", lambda: q.CalmarRatio(2), (-0.1, 0.0, NAN, INF), [None, ("about", -0.5, 1e-12), None, None]),
]


@pytest.mark.parametrize("label, make, xs, want", EXAMPLES, ids=[e[0] for e in EXAMPLES])
def test_worked_examples(label, make, xs, want):
    got = run(make(), xs)
    assert len(got) == len(want)
    for g, w in zip(got, want):
        if isinstance(w, tuple):
            assert g is not None and abs(g - w[1]) <= w[2], (g, w)
        else:
            assert same(g, w) and type(g) is type(w), (g, w)
    assert_rows(make().batch(list(xs)), [None if g is None else float(g) for g in got])


def test_defaults_and_counts():
    assert (q.TailRatio().period, q.CommonSenseRatio().period) == (20, 20)
    assert (q.MartinRatio().period, q.SterlingRatio().period, q.BurkeRatio().period) == (14, 12, 12)
    assert q.ValueAtRisk(5).confidence == 0.95 and q.ConditionalValueAtRisk(5).confidence == 0.95
    assert not hasattr(q.DrawdownDuration(), "batch_fast")
    with pytest.raises(TypeError):
        q.CalmarRatio()
    with pytest.raises(TypeError):
        q.ValueAtRisk()


def test_recovery_factor_zero_first_holds_until_reset():
    r = q.RecoveryFactor()
    assert run(r, [0.0, 5.0, 3.0]) == [None, None, None] and not r.is_ready()
    assert r.warmup_period() == 1
    r.reset()
    assert run(r, [5.0, 3.0]) == [0.0, (3.0 / 5.0 - 1.0) / 0.4] and r.is_ready()


# ---------------------------------------------------------------- step-by-step references

def key(x):
    """The IEEE total order as a signed integer."""
    b = struct.unpack("<q", struct.pack("<d", x))[0]
    return b ^ ((b >> 63) & 0x7FFFFFFFFFFFFFFF)


def quantile(s, f):
    n = len(s)
    if n == 1:
        return s[0]
    c = n - 1
    pos = c * f
    fl = math.floor(pos)
    i = int(fl)
    if i >= c:
        return s[c]
    return (s[i + 1] - s[i]) * (pos - fl) + s[i]


def windows(n, xs):
    """The full windows (oldest first) after each input, None before; non-finite inputs skipped."""
    w, out = [], []
    for x in xs:
        if not math.isfinite(x):
            out.append(None)
            continue
        w = (w + [x])[-n:]
        out.append(list(w) if len(w) == n else None)
    return out


def per_window(fn):
    def ref(n, xs, *a):
        return [None if w is None else fn(w, *a) for w in windows(n, xs)]
    return ref


@per_window
def ref_var(w, conf):
    s = sorted(w, key=key)
    pos = float(len(s) - 1) * (1.0 - conf)
    lo, hi = math.floor(pos), math.ceil(pos)
    quant = s[lo] if lo == hi else (s[hi] - s[lo]) * (pos - lo) + s[lo]
    return -quant if -quant > 0 else 0.0


@per_window
def ref_cvar(w, conf):
    s = sorted(w, key=key)
    k = max(1, math.floor(len(s) * (1.0 - conf)))
    t = -0.0
    for v in s[:k]:
        t = t + v
    r = -t / k
    return r if r > 0 else 0.0


@per_window
def ref_tail(w):
    s = sorted(w, key=key)
    q95, q05 = quantile(s, 0.95), quantile(s, 0.05)
    return q95 / abs(q05) if q05 != 0 and q05 == q05 else 0.0


@per_window
def ref_common_sense(w):
    g = l_ = 0.0
    for v in w:
        g = g + max(v, 0.0)
        l_ = l_ + max(-v, 0.0)
    if l_ <= 0:
        return 0.0
    s = sorted(w, key=key)
    q05 = quantile(s, 0.05)
    if q05 == 0:
        return 0.0
    return (quantile(s, 0.95) / abs(q05)) * (g / l_)


def level_drawdowns(w):
    """(running peak, drawdown or None) per position."""
    peak, out = -INF, []
    for v in w:
        peak = v if v > peak else peak
        out.append((peak, (peak - v) / peak if peak > 0 else None))
    return out


@per_window
def ref_max_drawdown(w):
    m = 0.0
    for _, d in level_drawdowns(w):
        if d is not None and d > m:
            m = d
    return m


@per_window
def ref_pain(w):
    s = 0.0
    for _, d in level_drawdowns(w):
        if d is not None:
            s = d + s
    return s / len(w)


def under_water_runs(w, peak0=-INF):
    """Runs of consecutive positions strictly below the running peak (or NaN), as
    (peak in force, positions' values); the peak cannot move inside a run."""
    peak, runs, cur = peak0, [], None
    for v in w:
        if v >= peak:
            if cur:
                runs.append(cur)
            cur, peak = None, v
        elif cur is None:
            cur = (peak, [v])
        else:
            cur[1].append(v)
    if cur:
        runs.append(cur)
    return runs


@per_window
def ref_average_drawdown(w):
    depths = []
    for h, vals in under_water_runs(w):
        if h > 0:
            depths.append(max((h - v) / h for v in vals))
    t = 0.0
    for d in depths:
        t = t + d
    return t / len(depths) if depths else 0.0


def ref_duration(xs):
    peak, count, seen, out = -INF, 0, False, []
    for x in xs:
        if not math.isfinite(x):
            out.append(None)
            continue
        if seen and x < peak:
            count += 1
        else:
            peak, count = x, 0
        seen = True
        out.append(count)
    return out


def ref_recovery(xs):
    first, peak, mdd, started, out = 0.0, -INF, 0.0, False, []
    for x in xs:
        if not math.isfinite(x):
            out.append(None)
            continue
        if not started:
            first, peak, started = x, x, True
        else:
            peak = x if x > peak else peak
            if peak > 0 and (peak - x) / peak > mdd:
                mdd = (peak - x) / peak
        out.append(None if first == 0 else 0.0 if mdd == 0 else (x / first - 1.0) / mdd)
    return out


def equity(w):
    e, peak, out = 1.0, 1.0, []
    for r in w:
        e = (r + 1.0) * e
        peak = e if e > peak else peak
        out.append((peak, e))
    return out


def ref_calmar(n, xs):
    """The running sum: the leaving return subtracted, the new one added,
    re-summed from the window on every n-th accepted return."""
    ring, total, count, out = [], 0.0, 0, []
    for x in xs:
        if not math.isfinite(x):
            out.append(None)
            continue
        if len(ring) == n:
            total = total - ring.pop(0)
        ring.append(x)
        total = total + x
        count += 1
        if count >= n:
            total = 0.0
            for v in ring:
                total = total + v
            count = 0
        if len(ring) < n:
            out.append(None)
            continue
        deepest = 0.0
        for peak, e in equity(ring):
            d = (peak - e) / peak
            if d > deepest:
                deepest = d
        out.append(0.0 if deepest == 0 else (total / n) / deepest)
    return out


def walk_sum(w):
    t = 0.0
    for r in w:
        t = t + r
    return t


@per_window
def ref_martin(w):
    sq = 0.0
    for peak, e in equity(w):
        d = (peak - e) * 100.0 / peak
        sq = sq + d * d
    n = float(len(w))
    ms = sq / n
    return (walk_sum(w) / n) / math.sqrt(ms) if ms > 0 else 0.0


def episode_depths(w):
    es = [e for _, e in equity(w)]
    return [(h - min(v for v in vals if v == v)) / h if any(v == v for v in vals) else NAN
            for h, vals in under_water_runs(es, 1.0)]


@per_window
def ref_sterling(w):
    ds = episode_depths(w)
    if not ds:
        return 0.0
    t = 0.0
    for d in ds:
        t = t + d
    avg = t / len(ds)
    return (walk_sum(w) / len(w)) / avg if avg > 0 else 0.0


@per_window
def ref_burke(w):
    t = 0.0
    for d in episode_depths(w):
        t = t + d * d
    return (walk_sum(w) / len(w)) / math.sqrt(t) if t > 0 else 0.0


def with_bad(xs, seed=9):
    """xs with NaN and infinities scattered in."""
    rnd = random.Random(seed)
    out = list(xs)
    for _ in range(len(xs) // 25):
        out.insert(rnd.randrange(len(out)), rnd.choice((NAN, INF, -INF)))
    return out


R = with_bad(returns(600))
L = with_bad(levels(600))
REFERENCES = [
    # (label, factory, reference over the inputs, inputs)
    *[(f"var {n} {c}", lambda n=n, c=c: q.ValueAtRisk(n, c), lambda xs, n=n, c=c: ref_var(n, xs, c), R)
      for n, c in ((2, 0.95), (7, 0.95), (20, 0.99), (21, 0.5), (40, 0.9), (64, 1e-9))],
    *[(f"cvar {n} {c}", lambda n=n, c=c: q.ConditionalValueAtRisk(n, c), lambda xs, n=n, c=c: ref_cvar(n, xs, c), R)
      for n, c in ((2, 0.95), (7, 0.95), (20, 0.9), (21, 0.5), (40, 0.75), (64, 1e-9))],
    *[(f"tail {n}", lambda n=n: q.TailRatio(n), lambda xs, n=n: ref_tail(n, xs), R) for n in (2, 5, 20, 21, 50)],
    *[(f"common sense {n}", lambda n=n: q.CommonSenseRatio(n), lambda xs, n=n: ref_common_sense(n, xs), R)
      for n in (2, 5, 20, 50)],
    *[(f"max drawdown {n}", lambda n=n: q.MaxDrawdown(n), lambda xs, n=n: ref_max_drawdown(n, xs), L)
      for n in (1, 3, 20, 60)],
    *[(f"pain {n}", lambda n=n: q.PainIndex(n), lambda xs, n=n: ref_pain(n, xs), L) for n in (1, 3, 20, 60)],
    *[(f"average drawdown {n}", lambda n=n: q.AverageDrawdown(n), lambda xs, n=n: ref_average_drawdown(n, xs), L)
      for n in (1, 3, 20, 60)],
    ("duration", q.DrawdownDuration, ref_duration, L),
    ("recovery", q.RecoveryFactor, ref_recovery, L),
    ("recovery returns", q.RecoveryFactor, ref_recovery, R),
    *[(f"calmar {n}", lambda n=n: q.CalmarRatio(n), lambda xs, n=n: ref_calmar(n, xs), R) for n in (2, 5, 20, 60)],
    *[(f"martin {n}", lambda n=n: q.MartinRatio(n), lambda xs, n=n: ref_martin(n, xs), R) for n in (2, 5, 14, 60)],
    *[(f"sterling {n}", lambda n=n: q.SterlingRatio(n), lambda xs, n=n: ref_sterling(n, xs), R)
      for n in (2, 5, 12, 60)],
    *[(f"burke {n}", lambda n=n: q.BurkeRatio(n), lambda xs, n=n: ref_burke(n, xs), R) for n in (2, 5, 12, 60)],
]


@pytest.mark.parametrize("label, make, ref, xs", REFERENCES, ids=[r[0] for r in REFERENCES])
def test_against_reference(label, make, ref, xs):
    want = ref(xs)
    got = run(make(), xs)
    assert all(same(g, w) for g, w in zip(got, want)), next(
        (i, g, w) for i, (g, w) in enumerate(zip(got, want)) if not same(g, w))


# ---------------------------------------------------------------- the classes' own rules

def test_common_sense_stale_sorted_half_reads_as_maintained():
    # 1, 2, 3 has no loss (the ascending half goes stale); -1 and -2 bring
    # losses back and the half is sorted again.
    xs = [1.0, 2.0, 3.0, -1.0, -2.0]
    assert run(q.CommonSenseRatio(3), xs) == ref_common_sense(3, xs)
    # Long stretches without losses, then losses, many times over.
    rnd = random.Random(4)
    ys = []
    for _ in range(40):
        ys += [abs(rnd.gauss(0, 1)) for _ in range(rnd.randrange(1, 30))]
        ys += [rnd.gauss(0, 1) for _ in range(rnd.randrange(1, 30))]
    for n in (2, 3, 8, 33):
        assert all(same(g, w) for g, w in zip(run(q.CommonSenseRatio(n), ys), ref_common_sense(n, ys)))


def test_infinite_gap_on_the_5th_percentile():
    # n = 21: the 5th percentile sits exactly on s[1], and s[2] - s[1]
    # overflows, so the interpolation reads inf * 0 = NaN.
    xs = [-1.7e308, -1e308, 1e308] + [1e308 + k * 1e292 for k in range(1, 19)]
    assert math.isnan(run(q.CommonSenseRatio(21), xs)[-1])
    assert run(q.TailRatio(21), xs)[-1] == 0.0
    # ValueAtRisk reads a whole-number position directly: at 0.5 over three
    # values the position is 1, where interpolating would read NaN.
    assert run(q.ValueAtRisk(3, 0.5), [-1.7e308, -1e308, 1e308])[-1] == 1e308


def test_equity_walk_total_loss_and_beyond():
    # A return of -1 brings the equity to 0 for the rest of the walk: one
    # episode of depth 1 that never closes.
    xs = [0.1, -1.0, 0.5, 0.2]
    assert run(q.SterlingRatio(4), xs)[-1] == (walk_sum(xs) / 4) / 1.0
    assert run(q.BurkeRatio(4), xs)[-1] == (walk_sum(xs) / 4) / 1.0
    assert run(q.CalmarRatio(4), xs)[-1] == (walk_sum(xs) / 4) / 1.0
    # Below -1 the equity turns negative and the drawdown passes 1, unclipped.
    assert run(q.CalmarRatio(2), [0.0, -1.5])[-1] == (-1.5 / 2) / 1.5


def test_reset_replays():
    for make, xs in ((lambda: q.CommonSenseRatio(5), R), (lambda: q.AverageDrawdown(7), L),
                     (q.DrawdownDuration, L), (q.RecoveryFactor, L), (lambda: q.CalmarRatio(6), R)):
        obj = make()
        first = run(obj, xs[:100])
        obj.reset()
        assert all(same(a, b) for a, b in zip(run(obj, xs[:100]), first))
