"""Directional movement (PLUS_DM, MINUS_DM, PLUS_DI, MINUS_DI, DX, ADX, ADXR),
the parabolic stop-and-reverse (PSAR, SAREXT) and the window midpoints
(MIDPOINT, MIDPRICE): the worked examples, every value bit for bit against
plain-Python references written from the rules, and the classes' own rules."""

import math
from collections import deque

import pytest

import quorix as q
from contract import as_rows, blank, candles, same, update_rows as updates

HALF_MAX = 8.988465674311579e307
NAN = math.nan


# ---------------------------------------------------------------- references
# Each operation rounded on its own, in the order the rules give.


def midpoint(a, b):
    if abs(a) <= HALF_MAX and abs(b) <= HALF_MAX:
        return (a + b) * 0.5
    return a * 0.5 + b * 0.5


def movement(ph, pl, h, lo):
    up, down = h - ph, pl - lo
    return (up if down < up and up > 0 else 0.0), (down if up < down and down > 0 else 0.0)


def true_range(h, lo, pc):
    return max(max(h - lo, abs(h - pc)), abs(lo - pc))


class Wilder:
    """The plain sum of the first n values, then s = x + (s - s / n)."""

    def __init__(self, n):
        self.n, self.seed, self.count, self.s = n, 0.0, 0, None

    def __call__(self, x):
        if self.s is not None:
            self.s = x + (self.s - self.s / float(self.n))
        else:
            self.seed = x + self.seed
            self.count += 1
            if self.count == self.n:
                self.s = self.seed
        return self.s


def di(dm, tr):
    return 0.0 if tr == 0.0 else (dm * 100.0) / tr


def ref_dm(cs, n, side):
    out, prev, w = [], None, Wilder(n)
    for c in cs:
        if prev is None:
            out.append(None)
        else:
            out.append(w(movement(prev[1], prev[2], c[1], c[2])[side]))
        prev = c
    return out


def ref_di_pairs(cs, n):
    """(+DI, -DI) per candle, None before the three sums are seeded."""
    out, prev = [], None
    wp, wm, wt = Wilder(n), Wilder(n), Wilder(n)
    for c in cs:
        if prev is None:
            out.append(None)
        else:
            p, m = movement(prev[1], prev[2], c[1], c[2])
            t = true_range(c[1], c[2], prev[3])
            sp, sm, st = wp(p), wm(m), wt(t)
            out.append(None if st is None else (di(sp, st), di(sm, st)))
        prev = c
    return out


def dx_of(pair):
    s = pair[0] + pair[1]
    return 0.0 if s == 0.0 else (abs(pair[0] - pair[1]) * 100.0) / s


def ref_di(cs, n, side):
    return [None if p is None else p[side] for p in ref_di_pairs(cs, n)]


def ref_dx(cs, n):
    return [None if p is None else dx_of(p) for p in ref_di_pairs(cs, n)]


def ref_adx(cs, n):
    out, seed, adx = [], [], None
    for p in ref_di_pairs(cs, n):
        if p is None:
            out.append(None)
            continue
        dx = dx_of(p)
        if adx is not None:
            adx = (dx + (n - 1.0) * adx) / n
        else:
            seed.append(dx)
            if len(seed) == n:
                total = -0.0
                for v in seed:
                    total += v
                adx = total / n
        out.append(None if adx is None else (p[0], p[1], adx))
    return out


def ref_adxr(cs, n):
    out, ring = [], deque(maxlen=n)
    for r in ref_adx(cs, n):
        if r is None:
            out.append(None)
            continue
        ring.append(r[2])
        out.append(midpoint(ring[0], r[2]) if len(ring) == n else None)
    return out


def ref_sar(cs, start=0.0, offset=0.0, long=(0.02, 0.02, 0.2), short=(0.02, 0.02, 0.2), signed=True):
    """The extended stop-and-reverse; with signed=False the classic one's output."""
    out, prev, started = [], None, False
    for c in cs:
        h, lo = c[1], c[2]
        if prev is None:
            prev = prev2 = (h, lo)
            out.append(None)
            continue
        if not started:
            if start == 0.0:
                up, down = h - prev[0], prev[1] - lo
                is_short = up < down and down > 0
            else:
                is_short = start < 0
            sar = abs(start) if start != 0.0 else (prev[0] if is_short else prev[1])
            ep = lo if is_short else h
            af = short[0] if is_short else long[0]
            h1, l1 = h, lo
        else:
            cand = (ep - sar) * af + sar
            sar = max(cand, prev[0], prev2[0]) if is_short else min(cand, prev[1], prev2[1])
            h1, l1 = prev
        if not is_short and lo <= sar:
            b = max(ep, h1, h)
            sar, ep, af, is_short = b + abs(b) * offset, lo, short[0], True
        elif is_short and h >= sar:
            b = min(ep, l1, lo)
            sar, ep, af, is_short = b - abs(b) * offset, h, long[0], False
        elif not is_short and h > ep:
            ep, af = h, min(af + long[1], long[2])
        elif is_short and lo < ep:
            ep, af = lo, min(af + short[1], short[2])
        prev2, prev, started = (h1, l1), (h, lo), True
        out.append(-sar if is_short and signed else sar)
    return out


def ref_midpoint(xs, n):
    out, w = [], deque(maxlen=n)
    for x in xs:
        if not math.isfinite(x):
            out.append(None)
            continue
        w.append(x)
        out.append(midpoint(max(w), min(w)) if len(w) == n else None)
    return out


def ref_midprice(cs, n):
    out, w = [], deque(maxlen=n)
    for c in cs:
        w.append(c)
        out.append(midpoint(max(x[1] for x in w), min(x[2] for x in w)) if len(w) == n else None)
    return out


# ---------------------------------------------------------------- data


def scaled(cs, s):
    return [(o * s, max(h * s, lo * s), min(h * s, lo * s), c * s, v, t) for (o, h, lo, c, v, t) in cs]


# Walks at several scales and signs, flat stretches (zero true ranges, equal
# moves), candles that repeat their predecessor, and prices of zero.
DATA = (candles(250, seed=41)
        + [(5.0, 5.0, 5.0, 5.0, 0, 0)] * 20
        + scaled(candles(60, seed=3), -2.5)
        + [(0.0, 1.0, -1.0, 0.0, 0, 0), (0.0, 2.0, -2.0, 0.0, 0, 0), (0.0, 0.0, 0.0, 0.0, 0, 0)] * 5
        + scaled(candles(60, seed=9), 1e-7)
        + scaled(candles(80, seed=5), 3e5))

CASES = [
    ("PLUS_DM", (1,), lambda cs: ref_dm(cs, 1, 0)),
    ("PLUS_DM", (14,), lambda cs: ref_dm(cs, 14, 0)),
    ("MINUS_DM", (5,), lambda cs: ref_dm(cs, 5, 1)),
    ("PLUS_DI", (14,), lambda cs: ref_di(cs, 14, 0)),
    ("MINUS_DI", (2,), lambda cs: ref_di(cs, 2, 1)),
    ("DX", (1,), lambda cs: ref_dx(cs, 1)),
    ("DX", (14,), lambda cs: ref_dx(cs, 14)),
    ("ADX", (1,), lambda cs: ref_adx(cs, 1)),
    ("ADX", (14,), lambda cs: ref_adx(cs, 14)),
    ("ADXR", (1,), lambda cs: ref_adxr(cs, 1)),
    ("ADXR", (6,), lambda cs: ref_adxr(cs, 6)),
    ("PSAR", (), lambda cs: ref_sar(cs, signed=False)),
    ("PSAR", (0.01, 0.03, 0.15), lambda cs: ref_sar(cs, long=(0.01, 0.03, 0.15), short=(0.01, 0.03, 0.15),
                                                   signed=False)),
    ("SAREXT", (), lambda cs: ref_sar(cs)),
    ("SAREXT", (0.0, 0.02, 0.01, 0.03, 0.3, 0.04, 0.01, 0.1),
     lambda cs: ref_sar(cs, 0.0, 0.02, (0.01, 0.03, 0.3), (0.04, 0.01, 0.1))),
    ("SAREXT", (95.0, 0.01), lambda cs: ref_sar(cs, 95.0, 0.01)),
    ("SAREXT", (-150.0,), lambda cs: ref_sar(cs, -150.0)),
    ("MIDPRICE", (1,), lambda cs: ref_midprice(cs, 1)),
    ("MIDPRICE", (14,), lambda cs: ref_midprice(cs, 14)),
]


@pytest.mark.parametrize("name, args, ref", CASES, ids=[f"{c[0]}{c[1]}" for c in CASES])
def test_against_reference(name, args, ref):
    got, want = updates(getattr(q, name)(*args), DATA), ref(DATA)
    assert len(got) == len(want) and sum(v is not None for v in want) > len(want) // 2
    bad = [i for i, (a, b) in enumerate(zip(got, want)) if not same(a, b)]
    assert bad == [], (bad[0], got[bad[0]], want[bad[0]])
    # The batch routes, split once inside the warm-up and once after it.
    obj, rows = getattr(q, name)(*args), []
    for part in (DATA[:5], DATA[5:160], DATA[160:]):
        rows += as_rows(obj.batch(*[[c[k] for c in part] for k in (1, 2, 3)]))
    bad = [i for i, (a, b) in enumerate(zip(rows, want)) if not (same(a, b) or b is None and blank(a))]
    assert len(rows) == len(want) and bad == [], bad[:1]


# Ties, both zeros, NaN and infinities (skipped), and the top of the double range.
SERIES = ([float(v) for v in (3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5)] + [0.0, -0.0, 0.0, -0.0, -0.0, 0.0] * 3
          + [NAN, math.inf, 2.5, -math.inf, 2.5, 2.5] + [1.7e308, 1.6e308, -1.7e308, 9e307, HALF_MAX, -HALF_MAX]
          + [100.0 + math.sin(i) for i in range(80)])


@pytest.mark.parametrize("period", [1, 2, 3, 7, 14])
def test_midpoint_against_reference(period):
    got, want = updates(q.MIDPOINT(period), SERIES), ref_midpoint(SERIES, period)
    assert len(got) == len(want) and all(same(a, b) for a, b in zip(got, want))


# ---------------------------------------------------------------- worked examples

DM_CANDLES = [(8.0, 10.0, 8.0, 9.0, 0, 0), (11.0, 12.0, 9.0, 11.0, 0, 0), (10.5, 11.0, 10.0, 10.5, 0, 0),
              (12.0, 13.0, 10.0, 12.0, 0, 0)]
DI_CANDLES = [(9.0, 10.0, 8.0, 9.0, 0, 0), (11.0, 12.0, 9.0, 11.0, 0, 0), (10.5, 11.0, 10.0, 10.5, 0, 0)]


def hl(*pairs):
    return [(lo, h, lo, lo, 0, 0) for h, lo in pairs]


EXAMPLES = [
    (q.PLUS_DM, (2,), DM_CANDLES, [None, None, 2.0, 3.0]),
    (q.MINUS_DM, (2,), DM_CANDLES, [None, None, 0.0, 0.0]),
    (q.PLUS_DI, (2,), DI_CANDLES, [None, None, 50.0]),
    (q.MINUS_DI, (2,), DI_CANDLES, [None, None, 0.0]),
    (q.DX, (2,), DI_CANDLES, [None, None, 100.0]),
    # An up move equal to the down move gives nothing to either side.
    (q.PLUS_DM, (1,), hl((10, 8), (11, 7), (12, 8)), [None, 0.0, 1.0]),
    (q.MINUS_DM, (1,), hl((10, 8), (11, 7), (12, 8)), [None, 0.0, 0.0]),
    # Flat candles: zero true range and zero DI sum give 0.0, not NaN.
    (q.PLUS_DI, (1,), hl((5, 5), (5, 5), (5, 5)), [None, 0.0, 0.0]),
    (q.DX, (1,), hl((5, 5), (5, 5)), [None, 0.0]),
    (q.ADX, (1,), hl((5, 5), (5, 5), (5, 5)), [None, (0.0, 0.0, 0.0), (0.0, 0.0, 0.0)]),
    # The true range reaches back to the previous close: max(1, 2, 3).
    (q.MINUS_DI, (1,), [(12, 12, 11, 12, 0, 0), (9.5, 10, 9, 9.5, 0, 0)], [None, (2.0 * 100.0) / 3.0]),
    (q.PSAR, (), hl((10, 9), (9.5, 8)), [None, 10.0]),
    (q.PSAR, (), hl((10, 9), (10.5, 9)), [None, 10.5]),
    (q.SAREXT, (), hl((10, 9), (11, 10), (12, 11)), [None, 9.0, 9.04]),
    (q.SAREXT, (), hl((10, 9), (11, 10), (10, 8)), [None, 9.0, -11.0]),
    (q.SAREXT, (0.0, 0.01), hl((10, 9), (11, 10), (10, 8)), [None, 9.0, -11.11]),
    (q.SAREXT, (), hl((10, 9), (9.5, 8)), [None, -10.0]),
    (q.SAREXT, (5.0,), hl((10, 9), (11, 10)), [None, 5.0]),
    (q.SAREXT, (-5.0,), hl((10, 9), (11, 10)), [None, 10.0]),
    (q.SAREXT, (-5.0, 0.1), hl((10, 9), (11, 10)), [None, 10.0 - 10.0 * 0.1]),
    # A short level of zero comes out as -0.0.
    (q.SAREXT, (), hl((0, -1), (-0.5, -3)), [None, -0.0]),
    (q.MIDPOINT, (3,), [1.0, 5.0, 3.0, 2.0, NAN, 4.0], [None, None, 3.0, 3.5, None, 3.0]),
    (q.MIDPOINT, (2,), [1e308, 1.7e308], [None, 1.35e308]),
    (q.MIDPOINT, (1,), [1.7e308, -1.7e308, -0.0, 2.5], [1.7e308, -1.7e308, -0.0, 2.5]),
    (q.MIDPRICE, (2,), [(10, 12, 9, 11, 0, 0), (11, 15, 10.5, 14, 0, 0), (14, 14.5, 13, 14, 0, 0)],
     [None, 12.0, 12.75]),
    (q.MIDPRICE, (1,), [(10, 12, 9, 11, 0, 0), (1.6e308, 1.7e308, 1e308, 1.2e308, 0, 0)], [10.5, 1.35e308]),
]


@pytest.mark.parametrize("cls, args, xs, want", EXAMPLES, ids=[e[0].__name__ for e in EXAMPLES])
def test_worked_examples(cls, args, xs, want):
    got = updates(cls(*args), xs)
    assert len(got) == len(want) and all(same(a, b) for a, b in zip(got, want)), got


def test_psar_factor_climbs_to_its_cap_in_a_steady_rise():
    # Each new high raises the factor by af_step up to af_max: the SAR gains
    # (EP - SAR) * AF per candle with AF = 0.02, 0.04, ..., 0.2, 0.2.
    cs = hl(*[(10.0 + i, 9.0 + i) for i in range(15)])
    got = updates(q.PSAR(), cs)
    sar, ep, af = 9.0, 11.0, 0.02
    for i in range(2, 15):
        sar = min((ep - sar) * af + sar, cs[i - 1][2], cs[max(i - 2, 1)][2])
        ep, af = cs[i][1], min(af + 0.02, 0.2)
        assert same(got[i], sar), i
    assert af == 0.2


# ---------------------------------------------------------------- the classes' own rules


@pytest.mark.parametrize("schedule", [(0.02, 0.02, 0.2), (0.05, 0.01, 0.3)])
def test_sarext_without_start_or_gap_is_psar_signed_by_side(schedule):
    psar = updates(q.PSAR(*schedule), DATA)
    ext = updates(q.SAREXT(0.0, 0.0, *schedule, *schedule), DATA)
    assert psar[0] is None and ext[0] is None
    # The level, or the level with its sign flipped while short; both sides occur.
    assert all(same(e, p) or same(-e, p) for p, e in zip(psar[1:], ext[1:]))
    assert {same(e, p) for p, e in zip(psar[1:], ext[1:]) if p != 0} == {True, False}


@pytest.mark.parametrize("cls, warmup", [(q.ADX, 28), (q.ADXR, 41), (q.DX, 15), (q.PLUS_DI, 15),
                                         (q.MINUS_DM, 15), (q.MIDPOINT, 14), (q.MIDPRICE, 14)])
def test_first_value_on_the_warmup_input(cls, warmup):
    obj = cls(14)
    xs = [float(v) for v in range(1, 101)] if cls is q.MIDPOINT else candles(100)
    got = updates(obj, xs)
    assert got.index(next(v for v in got if v is not None)) == warmup - 1
    assert obj.warmup_period() == warmup


def test_period_one_adx_equals_dx_and_adxr_equals_adx():
    cs = candles(60, seed=2)
    dx, adx, adxr = updates(q.DX(1), cs), updates(q.ADX(1), cs), updates(q.ADXR(1), cs)
    assert dx[0] is None and adx[0] is None and adxr[0] is None
    assert all(same(a[2], d) and same(r, a[2]) for d, a, r in zip(dx[1:], adx[1:], adxr[1:]))


def test_adxr_value_getter_follows_the_stream():
    obj = q.ADXR(3)
    cs = candles(30, seed=4)
    assert obj.value is None
    rows = list(obj.batch(*[[c[k] for c in cs] for k in (1, 2, 3)]))
    assert same(obj.value, rows[-1]) and obj.is_ready()
    obj.reset()
    assert obj.value is None and not obj.is_ready()


def test_adx_short_batch_is_all_nan_and_advances_the_state():
    cs = candles(30, seed=8)
    obj = q.ADX(14)
    m = obj.batch(*[[c[k] for c in cs[:3]] for k in (1, 2, 3)])
    assert m.shape == (3, 3) and all(math.isnan(v) for r in m for v in r)
    assert all(same(a, b) for a, b in zip(updates(obj, cs[3:]), updates(q.ADX(14), cs)[3:]))


def test_sar_first_candle_after_reset_only_remembered():
    cs = hl((10, 9), (11, 10), (12, 11))
    for obj in (q.PSAR(), q.SAREXT()):
        updates(obj, cs)
        assert obj.is_ready()
        obj.reset()
        assert not obj.is_ready() and obj.update(cs[0]) is None and obj.update(cs[1]) == 9.0


@pytest.mark.parametrize("period", [1, 2, 3, 7, 14])
def test_window_batches_keep_the_oldest_of_equal_extremes(period):
    # The column routes find the extremes another way than the step: over ties,
    # zeros of both signs and skipped values, split anywhere, they give the
    # step's bits and leave the step's window behind.
    xs = SERIES * 3
    cs = [(min(a, b), max(a, b), min(a, b), min(a, b), 0, 0) for a, b in zip(xs, xs[7:] + xs[:7])
          if math.isfinite(a) and math.isfinite(b)]
    for cls, data, run in ((q.MIDPOINT, xs, lambda o, d: list(o.batch(d))),
                           (q.MIDPOINT, xs, lambda o, d: list(o.batch_fast(d))),
                           (q.MIDPRICE, cs, lambda o, d: list(o.batch(*[[c[k] for c in d] for k in (1, 2, 3)])))):
        want = [NAN if v is None else v for v in updates(cls(period), data)]
        for split in (0, 1, period - 1, period + 2, 40, len(data) - 3):
            obj = cls(period)
            got = run(obj, data[:split]) + run(obj, data[split:-2]) + [
                NAN if v is None else v for v in updates(obj, data[-2:])]
            assert len(got) == len(want) and all(same(a, b) for a, b in zip(got, want)), (cls, split)
