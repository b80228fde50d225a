"""MACD family and the oscillators built from averages: worked examples,
independent references, the MACD fast batch and the rules particular to each class."""

import math

import pytest

import quorix as q
from contract import as_rows, assert_rows, bar, candles, prices, same, update_rows as updates
from helpers import Ema, Sma

NAN = math.nan


# ---------------------------------------------------------------- references
# Written from the rules alone, on the EMA and SMA references of helpers.py.


def ref_macd(xs, fast=12, slow=26, signal=9, fix=False):
    f = Ema(12, 0.15) if fix else Ema(fast)
    s = Ema(26, 0.075) if fix else Ema(slow)
    g = Ema(signal)
    out = []
    for x in xs:
        a, b = f.update(x), s.update(x)
        if a is None or b is None:
            out.append(None)
            continue
        m = a - b
        sig = g.update(m)
        out.append(None if sig is None else (m, sig, m - sig))
    return out


def ref_ppo(xs, fast, slow):
    f, s, out = Ema(fast), Ema(slow), []
    for x in xs:
        a, b = f.update(x), s.update(x)
        if a is None or b is None:
            out.append(None)
        else:
            out.append(0.0 if b == 0.0 else ((a - b) * 100.0) / b)
    return out


def ref_stc(xs, fast, slow, k, factor):
    f, s = Ema(fast), Ema(slow)
    mw, fw, first, second, out = [], [], None, None, []

    def stoch(w, v):
        lo, hi = math.inf, -math.inf
        for e in w:
            hi = e if e > hi else hi
            lo = e if e < lo else lo
        return ((v - lo) * 100.0) / (hi - lo) if hi > lo else 0.0

    for x in xs:
        a, b = f.update(x), s.update(x)
        if a is None or b is None:
            out.append(None)
            continue
        m = a - b
        if not math.isfinite(m):
            out.append(None)
            continue
        mw = (mw + [m])[-k:]
        if len(mw) < k:
            out.append(None)
            continue
        v = stoch(mw, m)
        first = v if first is None else (v - first) * factor + first
        fw = (fw + [first])[-k:]
        if len(fw) < k:
            out.append(None)
            continue
        d = stoch(fw, first)
        second = d if second is None else (d - second) * factor + second
        out.append(min(100.0, max(0.0, second)))
    return out


def ref_wave_trend(rows, c=10, a=21, s=4):
    esa, dev, tci, sig, out = Ema(c), Ema(c), Ema(a), Sma(s), []
    for _, h, lo, cl, _, _ in rows:
        ap = ((h + lo) + cl) / 3.0
        e = esa.update(ap)
        if e is None:
            out.append(None)
            continue
        diff = ap - e
        d = dev.update(abs(diff))
        if d is None:
            out.append(None)
            continue
        ci = 0.0 if d <= (max(abs(e), 1.0) * 16.0) * 2.220446049250313e-16 else diff / (d * 0.015)
        w1 = tci.update(ci)
        w2 = None if w1 is None else sig.update(w1)
        out.append(None if w2 is None else (w1, w2))
    return out


def ref_awesome(rows, fast=5, slow=34):
    f, s, out = Sma(fast), Sma(slow), []
    for _, h, lo, _, _, _ in rows:
        m = (h + lo) * 0.5
        a, b = f.update(m), s.update(m)
        out.append(None if a is None or b is None else a - b)
    return out


def ref_elder_impulse(xs, e=13, fast=12, slow=26, signal=9):
    ema, macd, prev, out = Ema(e), iter(ref_macd(xs, fast, slow, signal)), None, []
    for x in xs:
        v, t = ema.update(x), next(macd)
        if v is None or t is None:
            out.append(None)
            continue
        p, prev = prev, (v, t[2])
        if p is None:
            out.append(None)
        elif v > p[0] and t[2] > p[1]:
            out.append(1.0)
        elif v < p[0] and t[2] < p[1]:
            out.append(-1.0)
        else:
            out.append(0.0)
    return out


XS = prices(300, seed=21)
ROWS = candles(300, seed=23)


@pytest.mark.parametrize(
    "make, ref, data",
    [
        (lambda: q.MACD(), lambda xs: ref_macd(xs), XS),
        (lambda: q.MACD(3, 7, 4), lambda xs: ref_macd(xs, 3, 7, 4), XS),
        (lambda: q.MACDFIX(5), lambda xs: ref_macd(xs, signal=5, fix=True), XS),
        (lambda: q.MACDEXT(12, 1, 26, 1, 9, 1), lambda xs: ref_macd(xs), XS),
        (lambda: q.PPO(5, 13), lambda xs: ref_ppo(xs, 5, 13), XS),
        (lambda: q.STC(), lambda xs: ref_stc(xs, 23, 50, 10, 0.5), XS),
        (lambda: q.STC(4, 9, 3, 0.3), lambda xs: ref_stc(xs, 4, 9, 3, 0.3), XS),
        (lambda: q.ElderImpulse(), lambda xs: ref_elder_impulse(xs), XS),
        (lambda: q.WaveTrend(), lambda rows: ref_wave_trend(rows), ROWS),
        (lambda: q.WaveTrend(3, 5, 2), lambda rows: ref_wave_trend(rows, 3, 5, 2), ROWS),
        (lambda: q.AwesomeOscillator(2, 7), lambda rows: ref_awesome(rows, 2, 7), ROWS),
    ],
)
def test_matches_independent_reference(make, ref, data):
    assert_rows(updates(make(), data), ref(data))


# ---------------------------------------------------------------- worked examples


def candle(h, lo, c=None):
    return bar(lo if c is None else c, h, lo)


@pytest.mark.parametrize(
    "make, feed, expected",
    [
        (lambda: q.MACD(1, 2, 1), [1.0, 3.0], [None, (1.0, 1.0, 0.0)]),
        (lambda: q.MACDEXT(fast=1, fast_matype=5, slow=2, slow_matype=0, signal=1, signal_matype=5), [1.0, 3.0],
         [None, (1.0, 1.0, 0.0)]),
        (lambda: q.PPO(1, 2), [1.0, -1.0], [None, 0.0]),
        (lambda: q.APO(1, 2), [1.0, -1.0], [None, -1.0]),
        (lambda: q.APO(1, 3), [1.0, 2.0, 3.0, 4.0], [None, None, 1.0, 1.0]),
        (lambda: q.PPO(), [0.0] * 27, [None] * 25 + [0.0, 0.0]),
        (lambda: q.STC(schaff_period=1), [5.0, 1.0, 3.0] * 17, [None] * 49 + [0.0, 0.0]),
        (lambda: q.STC(2, 3, 2, 1.0), [1.0] * 6, [None] * 4 + [0.0, 0.0]),
        (lambda: q.ElderImpulse(2, 2, 3, 2), [1.0, 2.0, 3.0, 4.0, 6.0, 4.0], [None] * 4 + [1.0, -1.0]),
        (lambda: q.Alligator(2, 1, 1), [candle(1.5, 0.5), candle(3.5, 2.5)], [None, (2.0, 3.0, 3.0)]),
        (lambda: q.GatorOscillator(2, 1, 1), [candle(1.5, 0.5), candle(3.5, 2.5)], [None, (1.0, -0.0)]),
        (lambda: q.Alligator(1, 1, 1), [candle(1.7e308, 1.7e308)], [(1.7e308, 1.7e308, 1.7e308)]),
        (lambda: q.AwesomeOscillatorHistogram(1, 2, 1), [candle(1, 1), candle(3, 3), candle(7, 7), candle(7, 7)],
         [None, None, 1.0, -2.0]),
        (lambda: q.AcceleratorOscillator(1, 2, 2), [candle(1, 1), candle(3, 3), candle(7, 7)], [None, None, 0.5]),
        (lambda: q.ElderRay(1), [candle(11.0, 9.0, 10.0)], [(1.0, -1.0)]),
        (lambda: q.WaveTrend(1, 1, 1), [candle(3.0, 1.0, 2.0), candle(9.0, 2.0, 4.0)], [(0.0, 0.0), (0.0, 0.0)]),
    ],
)
def test_worked_examples(make, feed, expected):
    assert_rows(updates(make(), feed), expected)


@pytest.mark.parametrize(
    "make, value, outputs",
    [
        (q.MACD, 2.0, (0.0, 0.0, 0.0)),
        (q.MACDEXT, 2.0, (0.0, 0.0, 0.0)),
        (q.MACDFIX, 2.0, (0.0, 0.0, 0.0)),
        (q.PPO, 2.0, 0.0),
        (q.APO, 2.0, 0.0),
        (q.PpoHistogram, 2.0, 0.0),
        (q.ElderImpulse, 1.0, 0.0),
        (q.STC, 1.0, 0.0),
    ],
)
def test_constant_input_gives_zero_from_the_first_value(make, value, outputs):
    obj = make()
    w = obj.warmup_period()
    outs = updates(obj, [value] * (w + 20))
    assert outs[: w - 1] == [None] * (w - 1)
    assert all(same(o, outputs) for o in outs[w - 1:])


@pytest.mark.parametrize(
    "make, expected",
    [
        (lambda: q.AwesomeOscillator(), 0.0),
        (lambda: q.AwesomeOscillatorHistogram(), 0.0),
        (lambda: q.AcceleratorOscillator(), 0.0),
        (lambda: q.Alligator(), (1.5, 1.5, 1.5)),
        (lambda: q.GatorOscillator(), (0.0, -0.0)),
        (lambda: q.WaveTrend(), (0.0, 0.0)),
    ],
)
def test_flat_candles(make, expected):
    obj = make()
    w = obj.warmup_period()
    outs = updates(obj, [candle(2.0, 1.0, 1.5)] * (w + 10))
    assert outs[: w - 1] == [None] * (w - 1)
    assert all(same(o, expected) for o in outs[w - 1:])


def test_macd_and_macdfix_differ_on_a_ramp():
    ramp = [float(i) for i in range(1, 41)]
    m, f = updates(q.MACD(12, 26, 9), ramp), updates(q.MACDFIX(), ramp)
    assert m[:33] == f[:33] == [None] * 33
    assert m[33] != f[33]
    assert_rows(f, ref_macd(ramp, signal=9, fix=True))


def test_macdext_warmup_reports_slow_and_signal_legs_only():
    obj = q.MACDEXT(fast=20, fast_matype=4)
    assert obj.warmup_period() == 34
    outs = updates(obj, prices(80))
    assert next(i for i, v in enumerate(outs) if v is not None) == 65
    assert [q.MACDEXT(signal_matype=c).warmup_period() for c in (3, 4)] == [42, 50]
    first = [next(i for i, v in enumerate(updates(q.MACDEXT(signal_matype=c), prices(80))) if v) for c in (3, 4)]
    assert first == [41, 49]


def test_macd_histogram_is_the_third_column():
    xs = prices(200, seed=4)
    m = q.MACD().batch(xs)
    assert_rows(q.MacdHistogram().batch(xs), [r[2] for r in as_rows(m)])


# ---------------------------------------------------------------- MACD fast batch


def matrix_close(fast, exact, w, atol):
    """Bit for bit through the first value row, within atol after it."""
    fast, exact = as_rows(fast), as_rows(exact)
    assert_rows(fast[: w + 1], exact[: w + 1])
    assert_rows(fast[w + 1 :], exact[w + 1 :], atol)


@pytest.mark.parametrize("make", [lambda: q.MACD(), lambda: q.MACDFIX(), lambda: q.MACD(3, 7, 2)])
def test_fast_batch_within_rounding_and_continues(make):
    xs = prices(2000, seed=8)
    a, b = make(), make()
    w = a.warmup_period() - 1
    fast, exact = a.batch_fast(xs), b.batch(xs)
    matrix_close(fast, exact, w, 1e-12 * max(map(abs, xs)))
    assert a.is_ready()
    for x in prices(30, seed=9):
        u, v = a.update(x), b.update(x)
        assert all(abs(s - t) <= 1e-10 for s, t in zip(u, v))


def test_fast_batch_limit_is_inclusive_and_exact_rows_match():
    xs = [1e100 if i % 3 else -1e100 for i in range(120)]
    f, e = q.MACD().batch_fast(xs), q.MACD().batch(xs)
    assert all(same(f[i], e[i]) for i in range(34))
    n34 = prices(34)
    f, e = q.MACD().batch_fast(n34), q.MACD().batch(n34)
    assert all(same(f[i], e[i]) for i in range(34))


def test_exact_batch_off_the_shortcut_is_the_step():
    big = [1e301] + prices(700, seed=12)
    assert_rows(q.MACD().batch(big), updates(q.MACD(), big))


# ---------------------------------------------------------------- special rules


def test_stc_overflowed_macd_gives_no_value():
    # The fast average is the price itself and the slow one sits near
    # -1.7e308, so on the spike their difference overflows while both stay
    # finite. That step gives nothing and the stream goes on.
    xs = [-1e307] * 10 + [-1.7e308] * 40 + [1.7e308] + [float(i % 7) for i in range(20)]
    outs = updates(q.STC(1, 10, 1, 0.5), xs)
    assert outs[:9] == [None] * 9
    assert outs[50] is None
    assert all(same(o, 0.0) for o in outs[9:50] + outs[51:])
    assert_rows(outs, ref_stc(xs, 1, 10, 1, 0.5))


def test_ppo_histogram_first_value():
    xs = [1.0, 2.0, 4.0, 8.0, 16.0]
    p = ref_ppo(xs, 2, 3)
    signal = (p[2] + p[3]) / 2.0
    assert_rows(updates(q.PpoHistogram(2, 3, 2), xs)[:4], [None, None, None, p[3] - signal])


def test_stc_factor_one_is_the_clamped_raw_stochastic():
    xs = prices(120, seed=30)
    assert_rows(updates(q.STC(3, 8, 4, 1.0), xs), ref_stc(xs, 3, 8, 4, 1.0))


def test_elder_impulse_previous_pair_needs_both_values():
    # ema_period 50: the MACD triple exists from input 34 but the pair only
    # starts at input 50, so the first impulse is the 51st.
    outs = updates(q.ElderImpulse(50), prices(60))
    assert next(i for i, v in enumerate(outs) if v is not None) == 50


def test_wave_trend_classic():
    c = q.WaveTrend.classic()
    assert type(c) is q.WaveTrend
    assert repr(c) == "WaveTrend(channel_period=10, average_period=21, signal_period=4)"
    assert c.warmup_period() == 42 and c.periods == (10, 21, 4)
    assert_rows(updates(c, ROWS), updates(q.WaveTrend(), ROWS))


def test_reprs():
    assert repr(q.MACDEXT(5, 2, 9, 3, 4, 1)) == "MACDEXT()"  # whatever the arguments
    assert repr(q.STC(factor=1.0)) == "STC(fast=23, slow=50, schaff_period=10, factor=1)"
    assert repr(q.STC(factor=5e-324)) == "STC(fast=23, slow=50, schaff_period=10, factor=0." + "0" * 323 + "5)"


# The awesome family's batch takes its rows in blocks of 2048, deciding per
# block (and, for the accelerator's signal, per sixteen rows) where the guard
# of its running sums may be needed. Spikes and flat stretches at the block
# edges and deep in a block must give the step's doubles in every row.
EDGE_EVENTS = {
    "spike_last_row_of_a_block": ("spike", (2047,)),
    "spike_first_row_of_a_block": ("spike", (2048,)),
    "spikes_across_an_edge": ("spike", (2030, 2040, 2050, 2060)),
    "spike_at_the_second_edge": ("spike", (4095, 4096)),
    "flat_across_an_edge": ("flat", range(1990, 2200)),
    "flat_deep_in_a_block": ("flat", range(3000, 3100)),
}


@pytest.mark.parametrize("event", EDGE_EVENTS, ids=list(EDGE_EVENTS))
@pytest.mark.parametrize("make", [
    lambda: q.AwesomeOscillator(), lambda: q.AwesomeOscillatorHistogram(), lambda: q.AcceleratorOscillator(),
    lambda: q.AcceleratorOscillator(5, 34, 1), lambda: q.AcceleratorOscillator(3, 10, 40),
], ids=["AO", "AOH", "AC", "AC_signal_1", "AC_signal_40"])
def test_awesome_family_batch_is_the_step_at_block_edges(make, event):
    kind, at = EDGE_EVENTS[event]
    rows = [list(c) for c in candles(4400, seed=5)]
    for i in at:
        rows[i][:4] = [x * 1e15 for x in rows[i][:4]] if kind == "spike" else [100.0] * 4
    high = [r[1] for r in rows]
    low = [r[2] for r in rows]
    want = updates(make(), [tuple(r) for r in rows])
    got = list(make().batch(high, low))
    assert len(got) == len(want)
    bad = [i for i, (u, b) in enumerate(zip(want, got)) if not same(NAN if u is None else u, b)]
    assert bad == []


# MACDEXT's simple legs take a 2048-row block without their per-row test when
# its prices (and those leaving before it, which the block before holds) lie
# within the guard's ratio of one another. A print deep in a block, at its
# edges, or within the slow period before an edge (so that it leaves in the
# next block) must give the step's doubles in every row.
@pytest.mark.parametrize("factor", [1e15, 1e-15, 0.0])
@pytest.mark.parametrize("args", [(), (4, 0, 30, 0, 3, 0), (3, 0, 3000, 0, 5, 0)], ids=["default", "4-30-3", "3-3000-5"])
def test_macdext_simple_legs_batch_is_the_step_around_prints(args, factor):
    base = prices(6800)
    for at in (1000, 2030, 2040, 2047, 2048, 4095, 4097, 6200):
        xs = list(base)
        xs[at] = xs[at] * factor
        assert_rows(q.MACDEXT(*args).batch(xs), updates(q.MACDEXT(*args), xs))


# MACDEXT's simple legs run their signal in runs without its test, its macd
# values tested four rows at a time afterwards, a run where one fails taken
# again with the test. Prices that fall some 600-fold at once (still within
# the guard's ratio, so the legs go without their own test) and stay flat
# leave macd values near zero while large ones leave the signal's window,
# whose sum the guard must take again; a sine's macd crosses zero at every
# turn. Runs then fail at every place in them, for signal periods below the
# four rows tested at once and above.
@pytest.mark.parametrize("signal", [1, 2, 3, 4, 5, 9, 70])
def test_macdext_simple_signal_runs_are_the_step_where_the_macd_nears_zero(signal):
    base = prices(3000)
    fall = [5 * x for x in base[:700]] + [1.2345678] * 300 + [5 * x for x in base[1000:]]
    sine = [100.0 + math.sin(i / 7.0) for i in range(3000)]
    for xs in (fall, sine):
        args = (6, 0, 13, 0, signal, 0)
        assert_rows(q.MACDEXT(*args).batch(xs), updates(q.MACDEXT(*args), xs))
