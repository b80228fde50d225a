"""Adaptive and filtered averages: worked examples, independent references and
the rules particular to each class."""

import math
from array import array

import pytest

import quorix as q
from contract import assert_rows, bar, bits, candles, prices
from helpers import Cmo, Ema

NAN = math.nan
INF = math.inf


def fin(x):
    return math.isfinite(x)


def fmax(a, b):
    return b if a != a else a if b != b else max(a, b)


def fmin(a, b):
    return b if a != a else a if b != b else min(a, b)


def midpoint(a, b):
    if abs(a) <= 8.988465674311579e307 and abs(b) <= 8.988465674311579e307:
        return (a + b) * 0.5
    return a * 0.5 + b * 0.5


# ---------------------------------------------------------------- references


def windowed(xs, n, row):
    """row(window) once the last n finite values fill the window, None before;
    a non-finite value is passed over and gives None."""
    win, out = [], []
    for x in xs:
        if not fin(x):
            out.append(None)
            continue
        win = (win + [x])[-n:]
        out.append(row(win) if len(win) == n else None)
    return out


def ref_kama(xs, er=10, fast=2, slow=30):
    fsc, ssc = 2.0 / (fast + 1.0), 2.0 / (slow + 1.0)
    val = None

    def row(win):
        nonlocal val
        x = win[-1]
        vol = -0.0
        for a, b in zip(win, win[1:]):
            vol = vol + abs(b - a)
        ratio = 0.0 if vol == 0.0 else abs(x - win[0]) / vol
        sc = (fsc - ssc) * ratio + ssc
        sc = sc * sc
        prev = win[0] if val is None else val
        val = sc * (x - prev) + prev
        return val

    return windowed(xs, er + 1, row)


def ref_mcginley(xs, n=10):
    seed, cnt, md, out = 0.0, 0, None, []
    for x in xs:
        if not fin(x):
            out.append(None)
        elif md is None:
            seed, cnt = x + seed, cnt + 1
            if cnt == n:
                md = seed / n
            out.append(md)
        else:
            if x > 0 and md > 0:
                r = x / md
                d = ((r * r) * (r * r)) * (n * 0.6)
                nxt = md + (x - md) / d if d != 0.0 else -INF
                # the line never passes the price
                md = x if (nxt < x if x < md else nxt > x) else nxt
            out.append(md)
    return out


def ref_evwma(pairs, n=20):
    win, total, val, out = [], 0.0, None, []
    for p, v in pairs:
        left = 0.0
        if len(win) == n:
            left = win.pop(0)[1]
            total = total - left
        win.append((p, v))
        total = total + v
        # The guard of running sums: a volume leaving that exceeds 2^10 times
        # every one kept (a window of zero volumes: any other than zero) has
        # the sum taken again from the window.
        if abs(left) > 0.0 and all(abs(left) > 1024.0 * abs(w) for _, w in win):
            total = 0.0
            for _, w in win:
                total += w
        if len(win) < n:
            out.append(None)
        elif total <= 0.0:
            val = p if val is None else val
            out.append(val)
        else:
            prev = p if val is None else val
            val = (p * v + (total - v) * prev) / total
            out.append(val)
    return out


def ref_vidya(xs, period=14, cmo=9):
    alpha = 2.0 / (period + 1.0)
    momentum, val, out = Cmo(cmo), None, []
    for x in xs:
        c = momentum.update(x)
        if c is None:
            out.append(None)
            continue
        k = (abs(c) / 100.0) * alpha
        p = x if val is None else val
        val = (1.0 - k) * p + x * k
        out.append(val)
    return out


def ref_frama(xs, n=16):
    h, val = n // 2, None

    def row(win):
        nonlocal val
        x = win[-1]
        n3 = (max(win) - min(win)) / n
        n1 = (max(win[:h]) - min(win[:h])) / h
        n2 = (max(win[h:]) - min(win[h:])) / h
        a = 0.01
        if n3 > 0 and n1 > 0 and n2 > 0:
            d = (math.log(n1 + n2) - math.log(n3)) / 0.6931471805599453
            a = min(max(math.exp((d - 1.0) * -4.6), 0.01), 1.0)
        p = x if val is None else val
        val = (1.0 - a) * p + x * a
        return val

    return windowed(xs, n, row)


def ref_mama(xs, fast=0.5, slow=0.05):
    eps = 2.220446049250313e-16
    pr, sm, de, qh, ih = [], [], [], [], []
    st = dict(i2=0.0, q2=0.0, re=0.0, im=0.0, period=0.0, phase=0.0, mama=0.0, fama=0.0)
    count, out = 0, []

    def push(h, v, n):
        h.insert(0, v)
        del h[n:]
        return len(h) == n

    def taps(h):
        return ((0.5769 * h[2] + 0.0962 * h[0]) - 0.5769 * h[4]) - 0.0962 * h[6]

    def detrend_taps(h):  # exactly 0 where the taps of each sign see equal finite values
        if h[0] == h[6] and h[2] == h[4] and fin(h[0]) and fin(h[2]):
            return 0.0
        return taps(h)

    for x in xs:
        if not fin(x):
            out.append(None)
            continue
        count += 1
        if not push(pr, x, 4):
            out.append(None)
            continue
        s = (((pr[2] + pr[2]) + (3.0 * pr[1] + 4.0 * x)) + pr[3]) / 10.0
        if not push(sm, s, 7):
            st["mama"] = st["fama"] = s
            out.append(None)
            continue
        m = 0.075 * fmin(fmax(st["period"], 6.0), 50.0) + 0.54
        if not push(de, detrend_taps(sm) * m, 7):
            out.append(None)
            continue
        q1, i1 = taps(de) * m, de[3]
        push(qh, q1, 7)
        if not push(ih, i1, 7):
            out.append(None)
            continue
        ji, jq = taps(ih) * m, taps(qh) * m
        i2p, q2p = st["i2"], st["q2"]
        i2 = 0.8 * i2p + 0.2 * (i1 - jq)
        q2 = 0.8 * q2p + 0.2 * (q1 + ji)
        st["re"] = 0.8 * st["re"] + 0.2 * (i2 * i2p + q2 * q2p)
        st["im"] = 0.8 * st["im"] + 0.2 * (i2 * q2p - q2 * i2p)
        st["i2"], st["q2"] = i2, q2
        pp = st["period"]
        r = 6.283185307179586 / math.atan2(st["im"], st["re"]) if abs(st["re"]) > eps and abs(st["im"]) > eps else pp
        r = fmin(fmax(fmax(fmin(r, 1.5 * pp), 0.67 * pp), 6.0), 50.0)
        st["period"] = 0.8 * pp + 0.2 * r
        ph = math.atan(q1 / i1) * 57.29577951308232 if abs(i1) > eps else st["phase"]
        delta, st["phase"] = st["phase"] - ph, ph
        a = fmax(slow, fast / fmax(1.0, delta))
        st["mama"] = (1.0 - a) * st["mama"] + x * a
        st["fama"] = (1.0 - 0.5 * a) * st["fama"] + (0.5 * a) * st["mama"]
        out.append((st["mama"], st["fama"]) if count >= 33 else None)
    return out


def ref_laguerre(xs, n=13):
    filt, errs, ls, alpha, ratios, out = None, [], [0.0] * 4, 1.0, [], []
    for x in xs:
        if not fin(x):
            out.append(None)
            continue
        if filt is None:
            ls, e = [x] * 4, 0.0
        else:
            e = abs(x - filt)
        errs = (errs + [e])[-n:]
        hi, lo = max(errs), min(errs)
        if not hi - lo <= 0:
            ratios = (ratios + [(e - lo) / (hi - lo)])[-5:]
            s = sorted(ratios)
            k = len(s) // 2
            alpha = s[k] if len(s) % 2 else midpoint(s[k - 1], s[k])
        A = 1.0 - alpha
        l0 = A * ls[0] + x * alpha
        l1 = A * ls[1] + (ls[0] - A * l0)
        l2 = A * ls[2] + (ls[1] - A * l1)
        l3 = A * ls[3] + (ls[2] - A * l2)
        ls = [l0, l1, l2, l3]
        filt = (((l2 + l2) + ((l1 + l1) + l0)) + l3) / 6.0
        out.append(filt if len(errs) == n else None)
    return out


def ref_gma(xs, n=14):
    logs, total, since, out = [], 0.0, 0, []
    for x in xs:
        if not (fin(x) and x > 0):
            out.append(None)
            continue
        if len(logs) == n:
            total = total - logs.pop(0)
        lg = math.log(x)
        logs.append(lg)
        total, since = total + lg, since + 1
        if since >= n:
            total, since = -0.0, 0
            for v in logs:
                total = total + v
        out.append(math.exp(total / n) if len(logs) == n else None)
    return out


def ref_swma(xs, n=14):
    c = n + 1.0
    w = [math.sin(((i + 1.0) * 3.141592653589793) / c) for i in range(n)]
    wsum = -0.0
    for v in w:
        wsum = wsum + v

    def row(win):
        dot = -0.0
        for v, wi in zip(win, w):
            dot = dot + v * wi
        return dot / wsum

    return windowed(xs, n, row)


def alma_weights(n, offset, sigma):
    m = (n - 1.0) * offset
    qq = n / sigma
    d = (qq + qq) * qq
    raw = [math.exp((-(i - m) * (i - m)) / d) for i in range(n)]
    total = -0.0
    for v in raw:
        total = total + v
    return [v / total for v in raw]


def ref_alma(xs, n=9, offset=0.85, sigma=6.0):
    w = alma_weights(n, offset, sigma)

    def row(win):
        acc = 0.0
        for wi, v in zip(w, win):
            acc = acc + wi * v
        return acc

    return windowed(xs, n, row)


def ref_jma(xs, period=14, phase=0.0, power=2):
    g = (period - 1.0) * 0.45
    beta = g / (2.0 + g)
    alpha = {1: beta, 2: beta * beta, 3: beta * (beta * beta), 4: (beta * beta) * (beta * beta)}[power]
    ratio = min(max(phase / 100.0 + 1.5, 0.5), 2.5)
    e0 = d0 = d1 = 0.0
    j, out = None, []
    for x in xs:
        if not fin(x):
            out.append(None)
            continue
        if j is None:
            e0 = j = x
        else:
            e0 = e0 * alpha + x * (1.0 - alpha)
            d0 = beta * d0 + (1.0 - beta) * (x - e0)
            d1 = (alpha * alpha) * d1 + (((d0 * ratio + e0) - j) * (1.0 - alpha)) * (1.0 - alpha)
            j = j + d1
        out.append(j)
    return out


def ref_t3(xs, n=5, v=0.7):
    st = [Ema(n) for _ in range(6)]
    v2 = v * v
    v3 = v * v2
    c1, c2 = -v3, 3.0 * v3 + 3.0 * v2
    c3, c4 = ((-6.0) * v2 - 3.0 * v) - 3.0 * v3, ((1.0 + 3.0 * v) + v3) + 3.0 * v2
    out = []
    for x in xs:
        if not fin(x):
            out.append(None)
            continue
        e, val = [], x
        for k, s in enumerate(st):
            val = s.update(val)
            if val is None or (k < 5 and not fin(val)):
                break
            e.append(val)
        out.append(((c1 * e[5] + c2 * e[4]) + c3 * e[3]) + c4 * e[2] if len(e) == 6 else None)
    return out


def ref_gd(xs, n=5, v=0.7):
    s1, s2, out = Ema(n), Ema(n), []
    for x in xs:
        e1 = s1.update(x) if fin(x) else None
        e2 = s2.update(e1) if e1 is not None and fin(e1) else None
        out.append(None if e2 is None else e1 * (1.0 + v) - e2 * v)
    return out


def ref_holt(xs, alpha=0.2, beta=0.1):
    first, lt, out = None, None, []
    for x in xs:
        if not fin(x):
            out.append(None)
        elif lt is not None:
            l0, t0 = lt
            lv = (l0 + t0) * (1.0 - alpha) + x * alpha
            tv = (1.0 - beta) * t0 + (lv - l0) * beta
            lt = (lv, tv)
            out.append(tv + lv)
        elif first is not None:
            lt = (x, x - first)
            out.append(x + (x - first))
        else:
            first = x
            out.append(None)
    return out


def ref_median(xs, n=14):
    def row(win):
        s = sorted(win)
        return s[n // 2] if n % 2 else midpoint(s[n // 2 - 1], s[n // 2])

    return windowed(xs, n, row)


def stream(n=300, seed=3):
    xs = prices(n, seed)
    for i in (7, 40, 41, 150):
        if i < n:
            xs[i] = NAN
    if n > 90:
        xs[90] = INF
    return xs


REFERENCES = [
    (q.KAMA, (), ref_kama, {}),
    (q.KAMA, (3, 2, 9), ref_kama, dict(er=3, fast=2, slow=9)),
    (q.McGinleyDynamic, (), ref_mcginley, {}),
    (q.McGinleyDynamic, (3,), ref_mcginley, dict(n=3)),
    (q.VIDYA, (), ref_vidya, {}),
    (q.VIDYA, (5, 3), ref_vidya, dict(period=5, cmo=3)),
    (q.FRAMA, (), ref_frama, {}),
    (q.FRAMA, (6,), ref_frama, dict(n=6)),
    (q.MAMA, (), ref_mama, {}),
    (q.MAMA, (0.8, 0.2), ref_mama, dict(fast=0.8, slow=0.2)),
    (q.AdaptiveLaguerre, (), ref_laguerre, {}),
    (q.AdaptiveLaguerre, (4,), ref_laguerre, dict(n=4)),
    (q.GMA, (), ref_gma, {}),
    (q.SWMA, (), ref_swma, {}),
    (q.SWMA, (5,), ref_swma, dict(n=5)),
    (q.ALMA, (), ref_alma, {}),
    (q.ALMA, (12, 0.3, 2.5), ref_alma, dict(n=12, offset=0.3, sigma=2.5)),
    (q.JMA, (), ref_jma, {}),
    (q.JMA, (9, -40.0, 3), ref_jma, dict(period=9, phase=-40.0, power=3)),
    (q.JMA, (20, 150.0, 1), ref_jma, dict(period=20, phase=150.0, power=1)),
    (q.T3, (5,), ref_t3, {}),
    (q.T3, (3, 0.3), ref_t3, dict(n=3, v=0.3)),
    (q.GD, (5,), ref_gd, {}),
    (q.GD, (4, 1.0), ref_gd, dict(n=4, v=1.0)),
    (q.HoltWinters, (), ref_holt, {}),
    (q.HoltWinters, (0.7, 0.45), ref_holt, dict(alpha=0.7, beta=0.45)),
    (q.MedianMA, (), ref_median, {}),
    (q.MedianMA, (5,), ref_median, dict(n=5)),
]


@pytest.mark.parametrize("cls,args,ref,kw", REFERENCES, ids=[f"{c.__name__}{a}" for c, a, _, _ in REFERENCES])
def test_matches_independent_reference(cls, args, ref, kw):
    xs = stream()
    obj = cls(*args)
    assert_rows([obj.update(x) for x in xs], ref(xs, **kw))


def test_references_with_non_positive_and_zero_volume_inputs():
    xs = stream(200, seed=8)
    for i in (20, 21, 60):
        xs[i] = 0.0
    xs[100] = -3.5
    xs[101] = -0.0
    for cls, args, ref, kw in ((q.GMA, (4,), ref_gma, dict(n=4)), (q.McGinleyDynamic, (4,), ref_mcginley, dict(n=4))):
        obj = cls(*args)
        assert_rows([obj.update(x) for x in xs], ref(xs, **kw))
    cs = candles(200)
    cs = [c if not 50 <= i < 70 else c[:4] + (0.0,) + c[5:] for i, c in enumerate(cs)]
    for n in (1, 3, 20):
        obj = q.EVWMA(n)
        assert_rows([obj.update(c) for c in cs], ref_evwma([(c[3], c[4]) for c in cs], n))


# ---------------------------------------------------------------- worked examples

R = object()  # a value exists; its bits are not compared


class near:
    """A value within rounding of v (relative and absolute 1e-15)."""

    def __init__(self, v):
        self.v = v


KAMA_SC1 = ((2 / 3 - 2 / 31) * 1.0 + 2 / 31) * ((2 / 3 - 2 / 31) * 1.0 + 2 / 31)
KAMA_A = KAMA_SC1 * (4.0 - 1.0) + 1.0

EXAMPLES = [
    # (class, args, inputs, outputs)
    (q.KAMA, (), [float(i) for i in range(1, 12)], [None] * 10 + [5.444444444444443]),
    (q.KAMA, (), [7.5] * 13, [None] * 10 + [7.5] * 3),
    # er_period 1: er is 1 on a change and 0 on a repeat
    (q.KAMA, (1, 2, 30), [1.0, 4.0, 4.0], [None, KAMA_A, ((2 / 31) * (2 / 31)) * (4.0 - KAMA_A) + KAMA_A]),
    (q.McGinleyDynamic, (1,), [2.0, 4.0], [2.0, 2.2083333333333335]),
    (q.McGinleyDynamic, (1,), [2.0, -1.0, 0.0], [2.0, 2.0, 2.0]),
    (q.McGinleyDynamic, (1,), [-5.0, 3.0, 8.0], [-5.0, -5.0, -5.0]),
    (q.McGinleyDynamic, (3,), [1.0, 2.0, 6.0], [None, None, 3.0]),
    (q.EVWMA, (2,), [bar(10.0, volume=1.0), bar(20.0, volume=3.0), bar(30.0, volume=1.0)], [None, 20.0, 22.5]),
    (q.VIDYA, (14, 9), [5.5] * 12, [None] * 9 + [5.5] * 3),
    (q.VIDYA, (1, 1), [1.0, 3.0, 3.0, 2.0], [None, near(3.0), 3.0, near(2.0)]),
    (q.FRAMA, (16,), [3.0 * i for i in range(40)], [None] * 15 + [3.0 * i for i in range(15, 40)]),
    (q.FRAMA, (2,), [10.0, 20.0, 30.0], [None, 20.0, 0.99 * 20.0 + 30.0 * 0.01]),
    (q.AdaptiveLaguerre, (1,), [1.0, 7.0, 13.0, 19.0, 25.0], [1.0, 2.0, 5.0, 10.0, 16.0]),
    (q.AdaptiveLaguerre, (3,), [1.0, 2.0, 3.0, 4.0, 5.0, 6.0],
     [None, None, near(5 / 3), near(2.5), near(3.5), near(4.5)]),
    (q.GMA, (3,), [1.0, 2.0, 4.0], [None, None, near(2.0)]),
    (q.GMA, (2,), [4.0, 0.0, -1.0, 9.0], [None, None, None, near(6.0)]),
    (q.GMA, (1,), [5.0, -1.0, NAN, 0.25], [near(5.0), None, None, near(0.25)]),
    (q.SWMA, (1,), [3.25, -0.5], [3.25, -0.5]),
    (q.SWMA, (3,), [1.0, 2.0, 3.0], [None, None, 2.0]),
    (q.ALMA, (1,), [4.5, -0.0], [4.5, 0.0]),
    (q.JMA, (), [7.25, NAN, 7.25], [7.25, None, 7.25]),
    (q.JMA, (1,), [3.0, 8.0, -2.0], [3.0, 8.0, -2.0]),
    (q.MAMA, (), [10.0] * 40, [None] * 32 + [(10.0, 10.0)] * 8),
    (q.T3, (1,), [5.0, 9.0], [near(5.0), near(9.0)]),
    (q.T3, (3,), [float(i) for i in range(1, 14)], [None] * 12 + [R]),
    (q.T3, (2, 0.0), [1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0], [None] * 6 + [R]),
    (q.GD, (1,), [5.0, 9.0], [5.0 * 1.7 - 5.0 * 0.7, 9.0 * 1.7 - 9.0 * 0.7]),
    (q.GD, (3,), [float(i) for i in range(1, 6)], [None] * 4 + [R]),
    (q.HoltWinters, (), [10.0, 12.0], [None, 14.0]),
    (q.HoltWinters, (1.0, 1.0), [1.0, 4.0, 6.0, 5.0], [None, 7.0, 8.0, 4.0]),
    (q.MedianMA, (1,), [3.0, -2.0], [3.0, -2.0]),
    (q.MedianMA, (3,), [5.0, 1.0, 9.0, 2.0], [None, None, 5.0, 2.0]),
    (q.MedianMA, (2,), [1e308, 1e308], [None, 1e308]),
    (q.MedianMA, (2,), [1.0, 2.0], [None, 1.5]),
    (q.MedianMA, (4,), [4.0, 1.0, 3.0, 2.0], [None, None, None, 2.5]),
    (q.MedianMA, (2,), [1e308, 1.5e308], [None, 1.25e308]),
    (q.MedianMA, (3,), [2.0, 2.0, 1.0, 3.0, 3.0], [None, None, 2.0, 2.0, 3.0]),
]


@pytest.mark.parametrize("cls,args,xs,want", EXAMPLES, ids=[f"{e[0].__name__}{e[1]}-{i}" for i, e in enumerate(EXAMPLES)])
def test_worked_examples(cls, args, xs, want):
    obj = cls(*args)
    got = [obj.update(x) for x in xs]
    for i, (g, w) in enumerate(zip(got, want)):
        if w is None:
            assert g is None, f"input {i}: {g}"
        elif w is R:
            assert g is not None, f"input {i}"
        elif isinstance(w, near):
            assert g == pytest.approx(w.v, rel=1e-15, abs=1e-15), f"input {i}: {g}"
        else:
            assert_rows([g], [w])


# ---------------------------------------------------------------- particular rules


@pytest.mark.huge_alloc
def test_unreservable_kama_window_is_a_memory_error():
    # er_period has no upper test; a window that cannot be reserved is refused
    for er in (2**64 - 1, 2**59):
        with pytest.raises(MemoryError):
            q.KAMA(er)


# ---------------------------------------------------------------- particular rules


def test_mcginley_extreme_ratios():
    # q = (x / md)^4 underflows to zero: the line takes the price and goes on from it
    m = q.McGinleyDynamic(1)
    assert m.update(1e200) == 1e200
    assert m.update(1e-200) == 1e-200
    assert m.update(2e-200) == 1e-200 + (2e-200 - 1e-200) / ((2.0 * 2.0) * (2.0 * 2.0) * 0.6)
    # q overflows to infinity: the step is zero and the line holds
    m = q.McGinleyDynamic(1)
    m.update(1e-200)
    assert m.update(1e200) == 1e-200
    # a ratio of one moves nothing
    m = q.McGinleyDynamic(1)
    assert [m.update(x) for x in (1e200, 1e-200, 1e-200)] == [1e200, 1e-200, 1e-200]


def _drop(to):
    return [100.0] * 50 + [to] * 200, [None] * 9 + [100.0] * 41 + [to] * 200


# (period, prices, lines): where the step would carry the line past the price,
# the line is the price.
MCGINLEY_CROSSINGS = [
    (10, *_drop(50.0)),  # the step alone gives -33.3 at row 50, held below zero for good
    (10, *_drop(30.0)),
    (10, *_drop(10.0)),
    (1, [1e200, 1e100, 1e-200, 2e200], [1e200, 1e100, 1e-200, 1e-200]),  # q = 0 twice, then r = inf
    (1, [2.0, 2.1], [2.0, 2.1]),  # k = 0.6 overshoots a rise: 2.137...
    (1, [2.0, -1.0, 0.0, 1.0], [2.0, 2.0, 2.0, 1.0]),  # no step for a non-positive price
]


@pytest.mark.parametrize("period, xs, want", MCGINLEY_CROSSINGS, ids=range(len(MCGINLEY_CROSSINGS)))
def test_mcginley_never_passes_the_price(period, xs, want):
    m = q.McGinleyDynamic(period)
    got = [m.update(x) for x in xs]
    assert_rows(got, want)
    assert_rows(q.McGinleyDynamic(period).batch(xs), want)
    assert_rows(q.McGinleyDynamic(period).batch_fast(xs), want)


def test_mcginley_stays_between_line_and_price_on_a_crashing_walk():
    xs = prices(3000, 11)
    for i in range(40, 3000, 97):
        xs[i] *= (0.02, 0.3, 7.0, 60.0)[i % 4]
    for n in (1, 2, 10):
        out = q.McGinleyDynamic(n).batch(xs)
        for i in range(n, len(xs)):
            lo, hi = sorted((out[i - 1], xs[i]))
            assert lo <= out[i] <= hi, (n, i, out[i - 1], xs[i], out[i])


def test_evwma_window_without_volume():
    # -0.0 volume is accepted; a window without volume keeps the close of candle `period`
    out = q.EVWMA(3).batch([5.0, 6.0, 7.0, 8.0, 9.0], [0.0, -0.0, 0.0, 0.0, 0.0])
    assert [bits(v) for v in out[2:]] == [bits(7.0)] * 3 and all(math.isnan(v) for v in out[:2])


def test_mama_and_fama_columns():
    xs = stream(120, seed=4)
    rows = q.MAMA(0.6, 0.1).batch(xs).tolist()
    # the 33rd finite input gives the first row
    first = next(i for i, r in enumerate(rows) if not math.isnan(r[0]))
    assert first == 32 + sum(1 for x in xs[:33] if not math.isfinite(x))
    assert_rows(q.FAMA(0.6, 0.1).batch(xs), [r[1] for r in rows])


def test_mama_with_equal_limits_is_a_plain_exponential_average():
    a = 0.3
    xs = prices(60, seed=12)
    s9 = (((xs[6] + xs[6]) + (3.0 * xs[7] + 4.0 * xs[8])) + xs[5]) / 10.0
    mama = fama = s9
    want = []
    for i, x in enumerate(xs, start=1):
        if i >= 22:
            mama = (1.0 - a) * mama + x * a
            fama = (1.0 - 0.5 * a) * fama + (0.5 * a) * mama
        want.append((mama, fama) if i >= 33 else None)
    m = q.MAMA(a, a)
    assert_rows([m.update(x) for x in xs], want)


def test_alma_weight_extremes():
    xs = prices(30, seed=2)
    # a vanishing sigma flattens the bell: every weight 1/n
    got = q.ALMA(4, 0.85, 5e-324).batch(xs)
    for i in range(3, 30):
        acc = 0.0
        for v in xs[i - 3:i + 1]:
            acc = acc + 0.25 * v
        assert bits(got[i]) == bits(acc)
    # a huge sigma underflows every raw weight: nothing guards the 0/0
    assert all(math.isnan(v) for v in q.ALMA(9, 0.85, 1e6).batch(xs))
    # offset 0 weighs the oldest value most, offset 1 the newest
    assert q.ALMA(3, 0.0, 2.0).batch([10.0, 0.0, 0.0])[2] > q.ALMA(3, 0.0, 2.0).batch([0.0, 0.0, 10.0])[2]
    assert q.ALMA(3, 1.0, 2.0).batch([10.0, 0.0, 0.0])[2] < q.ALMA(3, 1.0, 2.0).batch([0.0, 0.0, 10.0])[2]


def test_holt_winters_level_and_trend():
    h = q.HoltWinters()
    assert h.update(NAN) is None and h.update(10.0) is None
    assert (h.level, h.trend, h.value) == (None, None, None)
    assert h.update(12.0) == 14.0 and (h.level, h.trend, h.value) == (12.0, 2.0, 14.0)
    h.reset()
    assert (h.level, h.trend, h.value, h.is_ready()) == (None, None, None, False)
    assert h.update(1.0) is None and h.update(2.0) == 3.0


def test_gma_ignores_non_positive_inputs_in_batch():
    out = q.GMA(2).batch(array("d", [4.0, 0.0, -0.0, -2.0, 9.0]))
    assert all(math.isnan(v) for v in out[:4]) and out[4] == pytest.approx(6.0, rel=1e-15)


def test_median_uses_the_total_order_of_zeros():
    # -0.0 sorts before +0.0 whatever the arrival order, so the middle is -0.0
    got = q.MedianMA(3).batch([0.0, -0.0, -5.0])[2]
    assert bits(got) == bits(-0.0)
    got = q.MedianMA(3).batch([-0.0, 0.0, 5.0])[2]
    assert bits(got) == bits(0.0)
