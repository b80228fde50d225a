"""TD setup studies, the TD moving average and the TD oscillators: every class
against an independent plain-Python reference over candles with long runs and
many ties, the worked examples and edge cases as tables, and the rules
particular to each class."""

import math
import random

import pytest

import quorix as q
from contract import assert_rows, candles, same, update_rows as updates
from helpers import Sma

NAN, INF = math.nan, math.inf
HALF_MAX = 8.988465674311579e307


def hlc(h, lo, c):
    """A candle opening at its close, volume and timestamp 0 (what a batch row sees)."""
    return (c, h, lo, c, 0.0, 0)


def closes(xs):
    return [hlc(x, x, x) for x in xs]


def columns(cs, names=("high", "low", "close")):
    k = {"open": 0, "high": 1, "low": 2, "close": 3, "volume": 4}
    return [[c[k[n]] for c in cs] for n in names]


def swings(n, seed):
    """Candles on a slow wave with noise, prices on a half-point grid: long runs
    (setups complete and countdowns finish), equal closes, equal highs and lows."""
    rnd = random.Random(seed)
    out = []
    for i in range(n):
        mid = 100.0 + 12.0 * math.sin(i / (9.0 + seed % 5)) + rnd.gauss(0.0, 1.2)
        c = round(mid * 2.0) / 2.0
        o = round((mid + rnd.gauss(0.0, 1.0)) * 2.0) / 2.0
        h = max(o, c) + round(abs(rnd.gauss(0.0, 0.8)) * 2.0) / 2.0
        lo = min(o, c) - round(abs(rnd.gauss(0.0, 0.8)) * 2.0) / 2.0
        v = 0.0 if i % 23 == 0 else round(abs(rnd.gauss(500.0, 200.0)), 1)
        out.append((o, h, lo, c, v, 0))
    return out


DATA = swings(700, 1) + swings(500, 2) + candles(300, seed=21)


# ---------------------------------------------------------------- references
# Written from the rules alone, each operation rounded as the rules give it.


def setup_value(buy, sell):
    return float(buy) if buy else (-float(sell) if sell else 0.0)


def count_rule(c, r, buy, sell, target):
    if c < r:
        return min(buy + 1, target), 0
    if c > r:
        return 0, min(sell + 1, target)
    return 0, 0


def ref_setup(cs, lookback, target):
    buy = sell = 0
    out = []
    for i, x in enumerate(cs):
        if i < lookback:
            out.append(None)
            continue
        buy, sell = count_rule(x[3], cs[i - lookback][3], buy, sell, target)
        out.append(setup_value(buy, sell))
    return out


def ref_countdowns(cs, sl, st, cl, ct, combo):
    """TDSequential triples (combo=False) or TDCombo values (combo=True)."""
    w = max(sl, cl)
    buy = sell = 0
    phase, counts, qual = 0, [0, 0, 0], NAN
    out = []
    for i, (_, h, lo, c, _, _) in enumerate(cs):
        if i < w:
            out.append(None)
            continue
        buy, sell = count_rule(c, cs[i - sl][3], buy, sell, st)
        armed = 1 if buy == st else 2 if sell == st else phase
        if armed != phase:
            phase, counts, qual = armed, [0, 0, 0], NAN
        if phase:
            ref, prev = cs[i - cl], cs[i - 1]
            n = counts[phase]
            if combo:
                if phase == 1:
                    ok = c < prev[3] and c <= ref[2] and lo <= prev[2]
                else:
                    ok = c > prev[3] and c >= ref[1] and h >= prev[1]
                if ok and n < ct:
                    n += 1
            elif (c <= ref[2]) if phase == 1 else (c >= ref[1]):
                if n + 1 < ct:
                    if n + 6 == ct:
                        qual = c
                    n += 1
                elif n + 1 == ct:
                    if math.isnan(qual) or (lo <= qual if phase == 1 else h >= qual):
                        n = ct
            counts[phase] = n
        cd = 0.0 if phase == 0 else float(counts[1]) if phase == 1 else -float(counts[2])
        out.append(cd if combo else (setup_value(buy, sell), cd, (0.0, 1.0, -1.0)[phase]))
    return out


def ref_lines(cs, lookback, target):
    res = sup = None
    buy = sell = 0
    run_hi, run_lo = -INF, INF
    out = []
    for i, (_, h, lo, c, _, _) in enumerate(cs):
        if i < lookback:
            out.append(None)
            continue
        r = cs[i - lookback][3]
        if c < r:
            run_hi = h if buy == 0 else max(run_hi, h)
            buy, sell, run_lo = min(buy + 1, target), 0, INF
            if buy == target:
                res = run_hi
        elif c > r:
            run_lo = lo if sell == 0 else min(run_lo, lo)
            sell, buy, run_hi = min(sell + 1, target), 0, -INF
            if sell == target:
                sup = run_lo
        else:
            buy = sell = 0
            run_hi, run_lo = -INF, INF
        out.append(None if res is None and sup is None else (NAN if res is None else res, NAN if sup is None else sup))
    return out


def ref_risk(cs, lookback, target):
    buy_risk = sell_risk = None
    buy_ext = sell_ext = None
    buy = sell = 0
    out = []
    for i, (_, h, lo, c, _, _) in enumerate(cs):
        tr = h - lo if i == 0 else max(h - lo, abs(h - cs[i - 1][3]), abs(lo - cs[i - 1][3]))
        if i < lookback:
            out.append(None)
            continue
        r = cs[i - lookback][3]
        if c < r:
            if buy_ext is None or lo < buy_ext[0]:
                buy_ext = (lo, tr)
            sell_ext = None
            buy, sell = min(buy + 1, target), 0
            if buy == target:
                buy_risk = buy_ext[0] - buy_ext[1]
        elif c > r:
            if sell_ext is None or h > sell_ext[0]:
                sell_ext = (h, tr)
            buy_ext = None
            sell, buy = min(sell + 1, target), 0
            if sell == target:
                sell_risk = sell_ext[0] + sell_ext[1]
        else:
            buy_ext = sell_ext = None
            buy = sell = 0
        if buy_risk is None and sell_risk is None:
            out.append(None)
        else:
            out.append((NAN if buy_risk is None else buy_risk, NAN if sell_risk is None else sell_risk))
    return out


def midpoint(a, b):
    if abs(a) <= HALF_MAX and abs(b) <= HALF_MAX:
        return (a + b) * 0.5
    return a * 0.5 + b * 0.5


def ref_td_ma(cs, p1, p2):
    a, b = Sma(p1), Sma(p2)
    out = []
    for x in cs:
        m = midpoint(x[1], x[2])
        u, v = a(m), b(m)
        out.append(None if u is None or v is None else (u, v))
    return out


def forward_sum(xs):
    s = -0.0
    for x in xs:
        s += x
    return s


def ref_demarker(cs, p):
    up, down, out = [], [], []
    for i, x in enumerate(cs):
        if i == 0:
            out.append(None)
            continue
        d = x[1] - cs[i - 1][1]
        e = cs[i - 1][2] - x[2]
        up.append(d if d > 0 else 0.0)
        down.append(e if e > 0 else 0.0)
        if len(up) < p:
            out.append(None)
            continue
        mx, mn = forward_sum(up[-p:]) / p, forward_sum(down[-p:]) / p
        den = mn + mx
        out.append(mx / den if den != 0 else 0.5)
    return out


def ref_pressure(cs, p):
    pr, vol, out = [], [], []
    for o, h, lo, c, v, _ in cs:
        rng = h - lo
        pr.append(((c - o) / rng) * v if rng > 0 else 0.0)
        vol.append(v)
        if len(pr) < p:
            out.append(None)
            continue
        mv = forward_sum(vol[-p:]) / p
        out.append(((forward_sum(pr[-p:]) / p) * 100.0) / mv if mv != 0 else 0.0)
    return out


def ref_rei(cs, p):
    num, mag, out = [], [], []
    for i, (_, h, lo, _, _, _) in enumerate(cs):
        if i < 8:
            out.append(None)
            continue
        H = lambda k: cs[i - k][1]  # noqa: E731
        L = lambda k: cs[i - k][2]  # noqa: E731
        C = lambda k: cs[i - k][3]  # noqa: E731
        backward = (H(2) >= C(7) or H(2) >= C(8)) and (L(2) <= C(7) or L(2) <= C(8))
        overlap = (h >= L(5) or h >= L(6)) and (lo <= H(5) or lo <= H(6))
        num.append((h - H(2)) + (lo - L(2)) if backward or overlap else 0.0)
        mag.append(abs(h - H(2)) + abs(lo - L(2)))
        if len(num) < p:
            out.append(None)
            continue
        sn, sm = forward_sum(num[-p:]), forward_sum(mag[-p:])
        out.append(0.0 if sm == 0 else max(-100.0, min(100.0, (sn * 100.0) / sm)))
    return out


def ref_dwave(cs, s):
    value, counter, last = None, 0, None
    out = []
    for i in range(len(cs)):
        if i >= 2 * s:
            win = cs[i - 2 * s : i + 1]
            centre, others = win[s], win[:s] + win[s + 1 :]
            is_high = all(centre[1] > x[1] for x in others)
            is_low = all(centre[2] < x[2] for x in others)
            kind = "high" if is_high and not is_low else "low" if is_low and not is_high else None
            if kind is not None and kind != last:
                counter = counter % 8 + 1
                last, value = kind, float(counter)
        out.append(value)
    return out


# ---------------------------------------------------------------- against the references

CASES = [
    (q.TDSetup, (), lambda cs: ref_setup(cs, 4, 9)),
    (q.TDSetup, (2, 3), lambda cs: ref_setup(cs, 2, 3)),
    (q.TDSequential, (), lambda cs: ref_countdowns(cs, 4, 9, 2, 13, False)),
    (q.TDSequential, (2, 3, 1, 6), lambda cs: ref_countdowns(cs, 2, 3, 1, 6, False)),
    (q.TDSequential, (1, 2, 5, 4), lambda cs: ref_countdowns(cs, 1, 2, 5, 4, False)),
    (q.TDSequential, (3, 4, 2, 8), lambda cs: ref_countdowns(cs, 3, 4, 2, 8, False)),
    (q.TDCountdown, (), lambda cs: [r and r[1] for r in ref_countdowns(cs, 4, 9, 2, 13, False)]),
    (q.TDCountdown, (2, 3, 1, 7), lambda cs: [r and r[1] for r in ref_countdowns(cs, 2, 3, 1, 7, False)]),
    (q.TDCombo, (), lambda cs: ref_countdowns(cs, 4, 9, 2, 13, True)),
    (q.TDCombo, (2, 3, 1, 5), lambda cs: ref_countdowns(cs, 2, 3, 1, 5, True)),
    (q.TDCombo, (1, 2, 4, 6), lambda cs: ref_countdowns(cs, 1, 2, 4, 6, True)),
    (q.TDLines, (), lambda cs: ref_lines(cs, 4, 9)),
    (q.TDLines, (2, 3), lambda cs: ref_lines(cs, 2, 3)),
    (q.TDRiskLevel, (), lambda cs: ref_risk(cs, 4, 9)),
    (q.TDRiskLevel, (1, 2), lambda cs: ref_risk(cs, 1, 2)),
    (q.TDMovingAverage, (), lambda cs: ref_td_ma(cs, 5, 13)),
    (q.TDMovingAverage, (1, 3), lambda cs: ref_td_ma(cs, 1, 3)),
    (q.TDDeMarker, (), lambda cs: ref_demarker(cs, 14)),
    (q.TDDeMarker, (3,), lambda cs: ref_demarker(cs, 3)),
    (q.TDPressure, (), lambda cs: ref_pressure(cs, 5)),
    (q.TDPressure, (1,), lambda cs: ref_pressure(cs, 1)),
    (q.TDREI, (), lambda cs: ref_rei(cs, 5)),
    (q.TDREI, (2,), lambda cs: ref_rei(cs, 2)),
    (q.TDDWave, (), lambda cs: ref_dwave(cs, 2)),
    (q.TDDWave, (1,), lambda cs: ref_dwave(cs, 1)),
    (q.TDDWave, (4,), lambda cs: ref_dwave(cs, 4)),
]


@pytest.mark.parametrize("cls, args, ref", CASES, ids=[f"{c.__name__}{a}" for c, a, _ in CASES])
def test_against_reference(cls, args, ref):
    want = ref(DATA)
    assert_rows(updates(cls(*args), DATA), want)
    # The data reaches what the classes are about.
    assert sum(w is not None for w in want) > len(DATA) // 2


def test_data_finishes_countdowns():
    """The reference data runs countdowns to their targets, both sides."""
    triples = [r for r in ref_countdowns(DATA, 4, 9, 2, 13, False) if r]
    assert {r[1] for r in triples} >= {13.0, -13.0}
    combo = [v for v in ref_countdowns(DATA, 4, 9, 2, 13, True) if v is not None]
    assert {13.0, -13.0} <= set(combo)


# ---------------------------------------------------------------- worked examples


def signs(xs):
    """Values with their zero signs visible: -0.0 and 0.0 differ."""
    def one(v):
        if v is None or isinstance(v, float) and math.isnan(v):
            return v if v is None else "nan"
        return math.copysign(1.0, v) * abs(v) if v else ("-0" if math.copysign(1.0, v) < 0 else "+0")
    return [tuple(one(v) for v in x) if isinstance(x, tuple) else one(x) for x in xs]


SETUP_CASES = [
    # Twelve closes each below the close four bars earlier: capped at 9, no restart.
    ([100, 99, 98, 97] + list(range(96, 84, -1)), [None] * 4 + [1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9]),
    # An equal close zeroes both counts (+0.0); the next lower close starts at 1.
    ([10, 11, 12, 13, 10, 10], [None] * 4 + ["+0", 1.0]),
    # A buy count of 5, then a close above: the sell count starts.
    ([20, 21, 22, 23, 19, 20, 21, 22, 18, 30], [None] * 4 + [1, 2, 3, 4, 5, -1]),
]


@pytest.mark.parametrize("xs, want", SETUP_CASES)
def test_setup_examples(xs, want):
    obj = q.TDSetup()
    assert signs(updates(obj, closes(xs))) == [w if isinstance(w, str) or w is None else float(w) for w in want]
    assert obj.value == updates(q.TDSetup(), closes(xs))[-1]


# TDSequential(1, 2, 1, 6): every bar below (above) the previous close is a
# buy (sell) setup bar, two in a row complete a setup; a countdown bar closes
# at or below the previous low (buy) or at or above the previous high (sell);
# countdown bar 1 records the qualifier close (6 - 5).
SEQUENCE = [
    # (high, low, close), (setup, countdown, direction)
    ((10, 10, 10), None),
    ((9, 9, 9), (1, "+0", "+0")),
    ((8, 8, 8), (2, 1, 1)),  # buy setup: the same bar is countdown bar 1, qualifier 8
    ((12, 12, 12), (-1, 1, 1)),
    ((12, 11.5, 11.5), (1, 2, 1)),
    ((13, 13, 13), (-1, 2, 1)),
    ((13, 12.5, 12.5), (1, 3, 1)),
    ((14, 14, 14), (-1, 3, 1)),
    ((14, 13.5, 13.5), (1, 4, 1)),
    ((15, 15, 15), (-1, 4, 1)),
    ((15, 14.5, 14.5), (1, 5, 1)),
    ((16, 16, 16), (-1, 5, 1)),
    ((16, 15.5, 15.5), (1, 5, 1)),  # a final bar with its low above the qualifier: deferred
    ((7, 7, 7), (2, 6, 1)),  # a second buy setup leaves the countdown; low 7 <= 8 finishes it
    ((6.5, 6.5, 6.5), (2, 6, 1)),  # the count stays at its target
    ((22, 20, 20), (-1, 6, 1)),
    ((21, 21, 21), (-2, "-0", -1)),  # sell setup: direction -1, countdown -0.0
    ((23, 23, 23), (-2, -1, -1)),
    ((5, 5, 5), (1, -1, -1)),
    ((4, 4, 4), (2, 1, 1)),  # back to buy, counted on the arming bar
]


def norm(want):
    def one(v):
        return v if isinstance(v, str) else float(v)
    return [None if w is None else tuple(one(v) for v in w) for w in want]


def test_sequential_example():
    cs = [hlc(*x) for x, _ in SEQUENCE]
    want = norm([w for _, w in SEQUENCE])
    assert signs(updates(q.TDSequential(1, 2, 1, 6), cs)) == want
    assert signs(updates(q.TDCountdown(1, 2, 1, 6), cs)) == [w and w[1] for w in want]
    assert signs([tuple(r) for r in q.TDSequential(1, 2, 1, 6).batch(*columns(cs))]) == [
        ("nan",) * 3 if w is None else w for w in want]


COMBO = [
    # TDCombo(1, 2, 2, 13)
    ((10, 10, 10), None),
    ((11, 11, 11), None),
    ((9, 9, 9), "+0"),
    ((8, 8, 8), 1),  # buy setup, and a combo bar on the same bar
    ((8.5, 7, 8), 1),  # close equal to the previous close: not counted
    ((7.6, 7.4, 7.5), 1),  # low above the previous low: not counted
    ((6, 6, 6), 2),
    ((11, 9, 9), 2),
    ((10, 10, 10), "-0"),  # sell setup; high below the previous high: -0.0
    ((12, 12, 12), -1),
]


def test_combo_example():
    cs = [hlc(*x) for x, _ in COMBO]
    want = [w if w is None or isinstance(w, str) else float(w) for _, w in COMBO]
    assert signs(updates(q.TDCombo(1, 2, 2, 13), cs)) == want


def lines_candles():
    cs = [hlc(c + 1, c - 1, c) for c in (100, 99, 98, 97)]
    cs += [hlc(110 if c == 94 else c + 1, c - 1, c) for c in range(96, 87, -1)]  # nine buy bars
    cs.append(hlc(120, 86, 87))  # a tenth, with a higher high
    cs.append(hlc(201, 150, 200))  # a sell bar
    cs += [hlc(c + 1, 140 if c == 203 else c - 1, c) for c in range(201, 209)]  # the sell setup completes
    cs.append(hlc(206, 204, 205))  # equal to the close four bars earlier
    cs.append(hlc(101, 99, 100))  # a new buy run
    return cs


def test_lines_example():
    want = [None] * 12 + [(110.0, NAN), (120.0, NAN)] + [(120.0, NAN)] * 8 + [(120.0, 140.0)] * 3
    obj = q.TDLines()
    got = updates(obj, lines_candles())
    assert_rows(got, want)
    assert obj.is_ready() is True


def test_risk_level_example():
    cs = [hlc(10, 9, 9.5), hlc(9.4, 8, 9), hlc(8.8, 8, 8.5), hlc(9, 7, 8), hlc(12, 8, 11), hlc(13, 11, 12)]
    # The first counted bar's true range reaches the last warm-up close (1.5, not 1.4); the
    # equal low of the third bar keeps it.
    want = [None, None, (6.5, NAN), (5.0, NAN), (5.0, NAN), (5.0, 15.0)]
    assert_rows(updates(q.TDRiskLevel(1, 2), cs), want)


def test_lines_and_risk_level_not_ready_until_a_level():
    cs = closes([10, 11, 12, 13, 14, 13, 14, 15, 16])  # sell runs of at most four bars
    for obj in (q.TDLines(), q.TDRiskLevel()):
        assert updates(obj, cs) == [None] * 9
        assert obj.is_ready() is False and obj.warmup_period() == 5


def test_moving_average_examples():
    cs = [hlc(i + 1, i - 1, i) for i in range(1, 14)]
    got = updates(q.TDMovingAverage(), cs)
    assert got == [None] * 12 + [(11.0, 7.0)]
    # The midpoint of two huge prices does not overflow.
    assert q.TDMovingAverage(1, 2).update(hlc(2, 2, 2)) is None
    assert q.TDMovingAverage(1, 2).update(hlc(1.5e308, 1e308, 1.2e308)) is None
    obj = q.TDMovingAverage(1, 2)
    obj.update(hlc(2, 2, 2))
    assert obj.update(hlc(1.5e308, 1e308, 1.2e308)) == (1.25e308, 6.25e307)


def test_moving_average_recovers_from_an_overflowing_sum():
    """Two huge midpoints overflow the long window's sum; the periodic exact
    re-sum brings it back once they have left."""
    obj = q.TDMovingAverage(1, 2)
    out = updates(obj, [hlc(1.6e308, 1.6e308, 1.6e308)] * 2 + [hlc(2, 2, 2)] * 40)
    assert out[1] == (1.6e308, INF)
    assert out[-1] == (2.0, 2.0)


def test_moving_average_batch_checks_high_against_low():
    obj = q.TDMovingAverage(1, 2)
    with pytest.raises(ValueError, match=r"^invalid candle: high must be >= low$"):
        obj.batch([2.0, 3.0], [3.0, 1.0])
    assert obj.is_ready() is False


DEMARKER_CASES = [
    # (candles, period, values)
    ([hlc(11, 9, 10)] * 5, 2, [None, None, 0.5, 0.5, 0.5]),  # no extension at all
    ([hlc(10 + i, 9, 10) for i in range(5)], 2, [None, None, 1.0, 1.0, 1.0]),  # highs rise, lows hold
    ([hlc(11, 9 - i, 9 - i) for i in range(5)], 3, [None, None, None, 0.0, 0.0]),  # lows fall, highs hold
    ([hlc(12, 8, 10), hlc(11, 8, 10), hlc(13, 7, 10)], 1, [None, 0.5, 2.0 / 3.0]),  # a lower high adds +0.0
]


@pytest.mark.parametrize("cs, period, want", DEMARKER_CASES)
def test_demarker_examples(cs, period, want):
    obj = q.TDDeMarker(period)
    assert updates(obj, cs) == want
    assert obj.warmup_period() == period + 1


PRESSURE_CASES = [
    ([(10, 12, 8, 11, 5, 0)], 1, [25.0]),  # 100 * (c - o) / (h - l)
    ([(10, 10, 10, 10, 5, 0)], 1, [0.0]),  # a flat bar
    ([(10, 12, 8, 12, 0, 0), (11, 12, 9, 9, 0, 0)], 2, [None, 0.0]),  # no volume in the window
    ([(10, 12, 8, 12, 10, 0), (10, 10, 10, 10, 10, 0)], 2, [None, 25.0]),  # a flat bar's volume counts
    ([(10, 12, 8, 8, 4, 0), (9, 9, 8, 8, 4, 0)], 2, [None, -75.0]),  # ((-2 - 4) / 2 * 100) / 4
]


@pytest.mark.parametrize("cs, period, want", PRESSURE_CASES)
def test_pressure_examples(cs, period, want):
    assert updates(q.TDPressure(period), cs) == want


def test_pressure_batch_takes_negative_zero_volume():
    obj = q.TDPressure(1)
    assert list(obj.batch([10.0], [12.0], [8.0], [11.0], [-0.0])) == [0.0]


def rei_series(kind, n=20):
    if kind == "steady rise":  # wide overlapping bars: every bar qualifies
        return [hlc(i + 10.0, float(i), i + 5.0) for i in range(n)]
    if kind == "steady fall":
        return [hlc(-i + 10.0, float(-i), -i + 5.0) for i in range(n)]
    if kind == "fast rise":  # gaps past both tests: nothing qualifies
        return [hlc(10.0 * i + 1.0, 10.0 * i, 10.0 * i + 0.5) for i in range(n)]
    return [hlc(11.0, 9.0, 10.0)] * n  # identical bars: no magnitude


@pytest.mark.parametrize("kind, value", [("steady rise", 100.0), ("steady fall", -100.0), ("fast rise", 0.0),
                                         ("flat", 0.0)])
def test_rei_examples(kind, value):
    got = updates(q.TDREI(5), rei_series(kind))
    assert got[:12] == [None] * 12
    assert got[12:] == [value] * 8


def test_rei_overlap_test_is_inclusive():
    # Eight bars where the backward test fails (the bar two back lies above both
    # old closes): only the overlap test can count the ninth, and its high
    # equals the low five bars back.
    cs = [hlc(11.0, 9.0, 10.0)] * 2 + [hlc(70.0, 65.0, 65.0), hlc(60.0, 55.0, 55.0)]
    cs += [hlc(30.0, 29.0, 29.5)] * 2 + [hlc(50.0, 49.0, 49.5), hlc(30.0, 29.0, 29.5)]
    for last, want in ((hlc(55.0, 52.0, 52.0), 100.0), (hlc(54.9, 52.0, 52.0), 0.0)):
        obj = q.TDREI(1)
        assert updates(obj, cs) == [None] * 8
        assert obj.update(last) == want


DWAVE_CASES = [
    # (strength, (high, low) pairs, values)
    (1, [(1, 0.5), (3, 2.5), (2, 1.5)], [None, None, 1.0]),
    (1, [(i + 1.0, float(i)) for i in range(12)], [None] * 12),  # strictly rising: no pivot
    (1, [(1, 0.5), (3, 1), (2, 1.5), (4, 1.9), (2, 2)], [None, None, 1.0, 1.0, 1.0]),  # two highs count once
    (1, [(2, 1), (5, 0), (3, 1.5)], [None] * 3),  # an outside bar at the centre
    (1, [(2, 1), (3, 1.5), (3, 2)], [None] * 3),  # an equal high is no pivot
    # Alternating pivots: wave numbers 1 to 8, then 1 again.
    (1, [(1.0, 0.5) if i % 2 == 0 else (3.0, 2.5) for i in range(12)],
     [None, None, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 1.0, 2.0]),
]


@pytest.mark.parametrize("strength, bars, want", DWAVE_CASES)
def test_dwave_examples(strength, bars, want):
    cs = [hlc(h, lo, lo) for h, lo in bars]
    obj = q.TDDWave(strength)
    assert updates(obj, cs) == want
    assert obj.is_ready() is (want[-1] is not None)
    obj.reset()
    assert updates(obj, cs) == want
