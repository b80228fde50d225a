"""The accumulation/distribution family: the line, the Chaikin oscillator and its
fast batch, the money flow windows and index, the cumulative volume lines and
the Williams accumulation/distribution. Worked examples, independent references,
and the rules particular to each class."""

import math

import pytest

import quorix as q
from contract import assert_rows, candles, update_rows as updates
from helpers import Ema, Sma, dwarfs

NAN, INF = math.nan, math.inf


def hlcv(h, lo, c, v=0.0):
    """A candle opening at its close."""
    return (c, h, lo, c, v, 0)


def cols(cs, names=("high", "low", "close", "volume")):
    index = {"open": 0, "high": 1, "low": 2, "close": 3, "volume": 4}
    return [[c[index[n]] for c in cs] for n in names]


CV = ("close", "volume")
HLC = ("high", "low", "close")


# ---------------------------------------------------------------- references
# Written from the rules alone.


def mfv(h, lo, c, v):
    rng = h - lo
    if rng == 0.0:
        return 0.0
    return (((c - lo) - (h - c)) / rng) * v


def ref_adl(cs):
    total, out = 0.0, []
    for _, h, lo, c, v, _ in cs:
        total = mfv(h, lo, c, v) + total
        out.append(total)
    return out


def ref_chaikin(cs, fast, slow):
    total, f, s, out = 0.0, Ema(fast), Ema(slow), []
    for _, h, lo, c, v, _ in cs:
        total = mfv(h, lo, c, v) + total
        a, b = f(total), s(total)
        out.append(None if a is None or b is None else a - b)
    return out


def ref_cmf(cs, n):
    flows, vols, out = [], [], []
    fs = vs = 0.0
    for _, h, lo, c, v, _ in cs:
        m = mfv(h, lo, c, v)
        if len(flows) == n:
            fs, vs = fs - flows.pop(0), vs - vols.pop(0)
        flows.append(m)
        vols.append(v)
        fs, vs = m + fs, v + vs
        out.append(None if len(flows) < n else (fs / vs if vs != 0.0 else 0.0))
    return out


def ref_twiggs(cs, n):
    pc, fa, va, fseed, vseed, count, out = None, None, None, 0.0, 0.0, 0, []
    for _, h, lo, c, v, _ in cs:
        if pc is None:
            pc = c
            out.append(None)
            continue
        th, tl = max(h, pc), min(lo, pc)
        r = th - tl
        f = ((((c + c) - th) - tl) * v) / r if r > 0 else 0.0
        pc = c
        if fa is not None:
            fa = (f - fa) / n + fa
            va = (v - va) / n + va
        else:
            fseed, vseed, count = f + fseed, v + vseed, count + 1
            if count < n:
                out.append(None)
                continue
            fa, va = fseed / count, vseed / count
        out.append(fa / va if va != 0.0 else 0.0)
    return out


def ref_mfi(cs, n):
    """Both sums re-summed from -0.0 every n flows, and also at once when the
    flow leaving (on either side) dwarfs every flow kept."""
    prev, pos, neg, out = None, [], [], []
    ps = ns = 0.0
    since = 0
    for _, h, lo, c, v, _ in cs:
        tp = ((h + lo) + c) / 3.0
        if prev is None:
            prev = tp
            out.append(None)
            continue
        mf = v * tp
        gone = (pos.pop(0), neg.pop(0)) if len(pos) == n else None
        if gone is not None:
            ps, ns = ps - gone[0], ns - gone[1]
        p, m = (mf if tp > prev else 0.0), (mf if tp < prev else 0.0)
        pos.append(p)
        neg.append(m)
        ps, ns, since = p + ps, m + ns, since + 1
        if gone is not None and dwarfs(max(map(abs, gone)), [max(abs(a), abs(b)) for a, b in zip(pos, neg)]):
            ps = ns = -0.0
            for a, b in zip(pos, neg):
                ps, ns = ps + a, ns + b
        if since >= n:
            ps = ns = -0.0
            for a, b in zip(pos, neg):
                ps, ns = ps + a, ns + b
            since = 0
        prev = tp
        if len(pos) < n:
            out.append(None)
        elif ns != 0.0:
            out.append(100.0 - 100.0 / ((ps / ns) + 1.0))
        else:
            out.append(50.0 if ps == 0.0 else 100.0)
    return out


def ref_obv(cs):
    pc, total, out = None, 0.0, []
    for *_, c, v, _ in cs:
        if pc is not None:
            total = total + v if c > pc else total - v if c < pc else total
        pc = c
        out.append(total)
    return out


def ref_vpt(cs):
    pc, total, out = None, 0.0, []
    for *_, c, v, _ in cs:
        if pc is not None:
            total = v * ((c - pc) / pc if pc != 0.0 else 0.0) + total
        pc = c
        out.append(total)
    return out


def ref_volume_index(cs, falling, baseline=1000.0):
    pc = pv = None
    value, out = baseline, []
    for *_, c, v, _ in cs:
        if pc is not None and pc != 0.0 and (v < pv if falling else v > pv):
            value = ((c - pc) / pc) * value + value
        pc, pv = c, v
        out.append(value)
    return out


def ref_tvi(cs, tick):
    pc, direction, total, out = None, 0.0, 0.0, []
    for *_, c, v, _ in cs:
        if pc is None:
            pc = c
            out.append(None)
            continue
        d = c - pc
        direction = 1.0 if d > tick else -1.0 if d < -tick else direction
        total = v * direction + total
        pc = c
        out.append(total)
    return out


def williams_steps(cs):
    """The Williams A/D total after each candle, None for the first."""
    pc, total, out = None, 0.0, []
    for _, h, lo, c, _, _ in cs:
        if pc is None:
            pc = c
            out.append(None)
            continue
        d = c - min(lo, pc) if c > pc else c - max(h, pc) if c < pc else 0.0
        total = total + d
        pc = c
        out.append(total)
    return out


def ref_ad_oscillator(cs):
    avg, out = Sma(13), []
    for t in williams_steps(cs):
        m = None if t is None else avg.update(t)
        out.append(None if m is None else t - m)
    return out


# Candles with flat bars, zero volumes, closes on the extremes and gaps.
ROUGH = candles(400, seed=23) + [hlcv(5, 5, 5, 10), hlcv(5, 5, 5, 0.0), hlcv(7, 4, 7, 3), hlcv(7, 4, 4, 3),
                                 hlcv(40, 30, 31, 2), hlcv(0.5, -0.5, 0.0, 1), hlcv(1, 0, 0.5, 0.0)]


@pytest.mark.parametrize("make, ref, names", [
    (q.ADL, ref_adl, None),
    (lambda: q.ChaikinOscillator(), lambda cs: ref_chaikin(cs, 3, 10), None),
    (lambda: q.ChaikinOscillator(1, 2), lambda cs: ref_chaikin(cs, 1, 2), None),
    (lambda: q.ChaikinOscillator(7, 30), lambda cs: ref_chaikin(cs, 7, 30), None),
    (lambda: q.ChaikinMoneyFlow(), lambda cs: ref_cmf(cs, 20), None),
    (lambda: q.ChaikinMoneyFlow(1), lambda cs: ref_cmf(cs, 1), None),
    (lambda: q.TwiggsMoneyFlow(), lambda cs: ref_twiggs(cs, 21), None),
    (lambda: q.TwiggsMoneyFlow(3), lambda cs: ref_twiggs(cs, 3), None),
    (lambda: q.MFI(), lambda cs: ref_mfi(cs, 14), None),
    (lambda: q.MFI(2), lambda cs: ref_mfi(cs, 2), None),
    (q.OBV, ref_obv, CV),
    (q.VolumePriceTrend, ref_vpt, CV),
    (q.NVI, lambda cs: ref_volume_index(cs, True), CV),
    (q.PVI, lambda cs: ref_volume_index(cs, False), CV),
    (lambda: q.NVI(250.0), lambda cs: ref_volume_index(cs, True, 250.0), CV),
    (q.TradeVolumeIndex, lambda cs: ref_tvi(cs, 0.25), CV),
    (lambda: q.TradeVolumeIndex(0.0), lambda cs: ref_tvi(cs, 0.0), CV),
    (q.Wad, williams_steps, HLC),
    (q.AdOscillator, ref_ad_oscillator, HLC),
])
def test_against_reference(make, ref, names):
    want = ref(ROUGH)
    assert_rows(updates(make(), ROUGH), want)
    assert_rows(make().batch(*cols(ROUGH, names or ("high", "low", "close", "volume"))), want)


# ---------------------------------------------------------------- worked examples


EXAMPLES = [
    # (class, candles, values)
    (q.ADL, [hlcv(10, 8, 9.5, 100)], [50.0]),
    (q.ADL, [hlcv(10, 8, 10, 7), hlcv(10, 8, 8, 3), hlcv(10, 8, 9, 5), hlcv(9, 9, 9, 50), hlcv(10, 8, 10, 0)],
     [7.0, 4.0, 4.0, 4.0, 4.0]),
    (lambda: q.ChaikinMoneyFlow(2), [hlcv(10, 8, 9.5, 100), hlcv(12, 10, 10, 300)], [None, -0.625]),
    (lambda: q.ChaikinMoneyFlow(1), [hlcv(10, 8, 9.5, 100), hlcv(9, 9, 9, 100), hlcv(10, 8, 10, 0)],
     [0.5, 0.0, 0.0]),
    (lambda: q.TwiggsMoneyFlow(1), [hlcv(10, 8, 9, 100), hlcv(11, 9, 10.5, 200)], [None, 0.5]),
    (lambda: q.TwiggsMoneyFlow(1), [hlcv(9, 9, 9, 100)] * 3, [None, 0.0, 0.0]),
    (q.OBV, [hlcv(10, 10, 10, 5), hlcv(10, 10, 10, 6), hlcv(11, 11, 11, 7), hlcv(9, 9, 9, 8)], [0.0, 0.0, 7.0, -1.0]),
    (q.VolumePriceTrend, [hlcv(100, 100, 100, 1), hlcv(125, 125, 125, 40)], [0.0, 10.0]),
    (q.VolumePriceTrend, [hlcv(100, 100, 100, 1), hlcv(0, 0, 0, 40), hlcv(9, 9, 9, 40)], [0.0, -40.0, -40.0]),
    (q.NVI, [hlcv(100, 100, 100, 10), hlcv(125, 125, 125, 5)], [1000.0, 1250.0]),
    (q.NVI, [hlcv(100, 100, 100, 10), hlcv(125, 125, 125, 10)], [1000.0, 1000.0]),
    (q.NVI, [hlcv(100, 100, 100, 10), hlcv(125, 125, 125, 20)], [1000.0, 1000.0]),
    (q.PVI, [hlcv(100, 100, 100, 10), hlcv(125, 125, 125, 20)], [1000.0, 1250.0]),
    (lambda: q.NVI(500.0), [hlcv(100, 100, 100, 10)], [500.0]),
    # After a zero close nothing moves, but its close and volume become the previous ones.
    (q.NVI, [hlcv(0, 0, 0, 10), hlcv(5, 5, 5, 5), hlcv(10, 10, 10, 4)], [1000.0, 1000.0, 2000.0]),
    (q.PVI, [hlcv(0, 0, 0, 10), hlcv(5, 5, 5, 50), hlcv(10, 10, 10, 60)], [1000.0, 1000.0, 2000.0]),
    (q.TradeVolumeIndex, [hlcv(10, 10, 10, 1), hlcv(10.5, 10.5, 10.5, 2), hlcv(10.6, 10.6, 10.6, 3),
                          hlcv(10, 10, 10, 4)], [None, 2.0, 5.0, 1.0]),
    (q.TradeVolumeIndex, [hlcv(10, 10, 10, 1), hlcv(10.25, 10.25, 10.25, 2)], [None, 0.0]),
    (q.Wad, [hlcv(11, 9, 10), hlcv(12, 10.5, 11.5), hlcv(12, 11, 11.75), hlcv(12.5, 10, 10.5), hlcv(11, 10, 10.5)],
     [None, 1.5, 2.25, 0.25, 0.25]),
    (q.Wad, [hlcv(10, 10, 10), hlcv(13, 12, 12.5)], [None, 2.5]),   # a gap up measures from the previous close
    (q.Wad, [hlcv(10, 10, 10), hlcv(8, 7, 7.5)], [None, -2.5]),     # a gap down too
    (q.AdOscillator, [hlcv(c + 0.5, c - 0.5, c) for c in range(1, 15)], [None] * 13 + [6.0]),
    (q.AdOscillator, [hlcv(11, 9, 10)] * 16, [None] * 13 + [0.0] * 3),
    (lambda: q.MFI(1), [hlcv(10, 10, 10, 1), hlcv(11, 11, 11, 1), hlcv(10, 10, 10, 1), hlcv(10, 10, 10, 1)],
     [None, 100.0, 0.0, 50.0]),
    (lambda: q.MFI(3), [hlcv(10, 10, 10, 0.0)] * 5, [None] * 3 + [50.0] * 2),
]


@pytest.mark.parametrize("make, cs, want", EXAMPLES)
def test_worked_examples(make, cs, want):
    assert_rows(updates(make(), cs), want)


def test_mfi_two_period_example():
    got = updates(q.MFI(2), [hlcv(10, 10, 10, 1), hlcv(11, 11, 11, 2), hlcv(10.5, 10.5, 10.5, 3),
                             hlcv(12, 12, 12, 4)])
    assert got[:2] == [None, None]
    assert round(got[2], 4) == 41.1215 and round(got[3], 4) == 60.3774


def test_wad_and_ad_oscillator_ignore_the_volume():
    cs = candles(60, seed=4)
    other = [(o, h, lo, c, v * 7.0 + 1.0, t) for o, h, lo, c, v, t in cs]
    for cls in (q.Wad, q.AdOscillator):
        assert_rows(updates(cls(), cs), updates(cls(), other))


def test_value_getters_follow_the_line():
    for cls in (q.ADL, q.OBV, q.VolumePriceTrend):
        obj = cls()
        assert obj.value is None
        for x in candles(5):
            assert obj.update(x) == obj.value
        obj.reset()
        assert obj.value is None


# ---------------------------------------------------------------- rules of single classes


def test_nvi_and_pvi_restart_from_1000_after_reset():
    for cls in (q.NVI, q.PVI):
        obj = cls(500.0)
        assert obj.update(hlcv(100, 100, 100, 10)) == 500.0
        obj.reset()
        assert obj.update(hlcv(100, 100, 100, 10)) == 1000.0


def test_trade_volume_index_batch_has_nan_only_for_the_first_candle_ever():
    cs = candles(20, seed=6)
    fresh = q.TradeVolumeIndex().batch(*cols(cs, CV))
    assert math.isnan(fresh[0]) and not any(math.isnan(x) for x in fresh[1:])
    warm = q.TradeVolumeIndex()
    warm.update(cs[0])
    assert not any(math.isnan(x) for x in warm.batch(*cols(cs[1:], CV)))


def test_chaikin_money_flow_window_of_zero_volumes():
    """Volumes 0.1 and 0.2 leave a window of zero volumes: the running sums
    would keep the rounding residues ((0.1 + 0.2) - 0.1) - 0.2 and
    ((0.05 + 0.1) - 0.05) - 0.1, and the value their quotient; the window of
    zeros sums to exactly 0 instead, and the value is 0 (no volume)."""
    cs = [hlcv(10, 8, 9.5, 0.1), hlcv(10, 8, 9.5, 0.2), hlcv(10, 8, 9.5, 0.0), hlcv(10, 8, 9.5, 0.0)]
    assert ((0.1 + 0.2) - 0.1) - 0.2 != 0.0
    for rows in (updates(q.ChaikinMoneyFlow(2), cs), list(q.ChaikinMoneyFlow(2).batch(*cols(cs)))):
        assert rows[3] == 0.0


def test_chaikin_money_flow_recovers_once_huge_volumes_have_left():
    """Two volumes near the largest double, closing on the high, overflow both
    sums (inf / inf is NaN); a sum that is not finite is summed again from its
    window, so once they have left, the values are finite again. (The sums
    stay unrebuilt otherwise, so the digits lost meanwhile stay lost.)"""
    big = [hlcv(10, 8, 10, 1.7e308), hlcv(10, 8, 10, 1.7e308)]
    tail = candles(30, seed=8)
    data = candles(5) + big + tail
    for rows in (updates(q.ChaikinMoneyFlow(3), data), list(q.ChaikinMoneyFlow(3).batch(*cols(data)))):
        assert math.isnan(rows[6])
        assert all(math.isfinite(x) for x in rows[5 + 2 + 2:])


# ---------------------------------------------------------------- the Chaikin oscillator


def test_chaikin_oscillator_surface():
    c = q.ChaikinOscillator()
    assert updates(c, candles(10))[:9] == [None] * 9
    assert c.is_ready() and c.periods == (3, 10) and c.warmup_period() == 10
    one = q.ChaikinOscillator(1, 2)
    out = updates(one, candles(3))
    assert out[0] is None and out[1] is not None


def test_chaikin_flat_candles_let_the_oscillator_tend_to_zero():
    c = q.ChaikinOscillator()
    updates(c, candles(30, seed=2))
    last = updates(c, [hlcv(50, 50, 50, 1e6)] * 400)[-1]
    assert abs(last) < 1e-9


@pytest.mark.parametrize("method", ["batch", "batch_fast"])
@pytest.mark.parametrize("bad, message", [
    ({6: {"volume": -1.0}}, "volume must be non-negative"),
    ({2: {"volume": -1.0}, 5: {"high": NAN}}, "volume must be non-negative"),
    ({2: {"volume": -1.0, "high": NAN}}, "open, high, low, close must all be finite"),
    ({9: {"volume": INF}}, "volume must be finite"),
    ({0: {"low": 1e9}}, "high must be >= low"),
    ({4: {"close": 1e9}}, "high must be >= open and >= close"),
    ({7: {"close": -1e9}}, "low must be <= open and <= close"),
])
def test_chaikin_invalid_row_applies_nothing(method, bad, message):
    cs = candles(10, seed=3)
    data = dict(zip(("high", "low", "close", "volume"), cols(cs)))
    for row, cells in bad.items():
        for col, value in cells.items():
            data[col][row] = value
    for warm in (0, 4, 12):
        obj = q.ChaikinOscillator()
        head = candles(warm, seed=4)
        updates(obj, head)
        with pytest.raises(ValueError) as info:
            getattr(obj, method)(*data.values())
        assert str(info.value) == "invalid candle: " + message
        twin = q.ChaikinOscillator()
        updates(twin, head)
        more = candles(30, seed=5)
        assert_rows(updates(obj, more), updates(twin, more))


def test_chaikin_batch_then_update_is_the_stream():
    cs = candles(700, seed=12)
    a, b = q.ChaikinOscillator(), q.ChaikinOscillator()
    got = [None if math.isnan(x) else x for x in a.batch(*cols(cs[:500]))] + updates(a, cs[500:])
    assert_rows(got, updates(b, cs))


def fast_and_exact(n, seed=14, fast=3, slow=10, warm=0):
    cs = candles(n + warm, seed=seed)
    a, b = q.ChaikinOscillator(fast, slow), q.ChaikinOscillator(fast, slow)
    updates(a, cs[:warm])
    updates(b, cs[:warm])
    return a, b, a.batch_fast(*cols(cs[warm:])), b.batch(*cols(cs[warm:]))


@pytest.mark.parametrize("beyond", [0, 1, 7, 512, 513, 1024 + 7, 5000])
def test_chaikin_fast_batch_agrees_and_leaves_a_running_object(beyond):
    a, b, fast, exact = fast_and_exact(10 + beyond)
    assert_rows(fast[:10], exact[:10])          # the prefix is the exact path
    scale = max(abs(x) for x in ref_adl(candles(10 + beyond, seed=14)))
    assert_rows(fast, exact, atol=1e-12 * scale)
    assert a.is_ready()
    more = candles(40, seed=15)
    assert_rows([x for x in updates(a, more)], updates(b, more), atol=1e-12 * scale)


@pytest.mark.parametrize("case", ["short", "warm", "huge-volume", "wide-price"])
def test_chaikin_fast_batch_takes_the_exact_path(case):
    cs = candles(2000, seed=16)
    if case == "short":
        cs = cs[:9]
    data = cols(cs)
    if case == "huge-volume":
        data[3][1500] = 2e100
    if case == "wide-price":
        data[0][3] = 2e100
    a, b = q.ChaikinOscillator(), q.ChaikinOscillator()
    if case == "warm":
        a.update(cs[0])
        b.update(cs[0])
    assert_rows(a.batch_fast(*data), b.batch(*data))
    more = candles(30, seed=17)
    assert_rows(updates(a, more), updates(b, more))


def test_chaikin_batches_of_empty_columns():
    for method in ("batch", "batch_fast"):
        obj = q.ChaikinOscillator()
        assert list(getattr(obj, method)([], [], [], [])) == []
        assert updates(obj, candles(9)) == [None] * 9


# ---------------------------------------------------------------- the column batches' blocks


@pytest.mark.parametrize("make, names", [
    (q.ADL, None), (lambda: q.ChaikinMoneyFlow(5), None), (lambda: q.TwiggsMoneyFlow(4), None),
    (lambda: q.MFI(6), None), (q.OBV, CV), (q.VolumePriceTrend, CV), (q.NVI, CV), (q.PVI, CV),
    (q.TradeVolumeIndex, CV), (q.Wad, HLC), (q.AdOscillator, HLC),
])
@pytest.mark.parametrize("at", [0, 2047, 2048, 4100])
def test_a_bad_row_in_a_later_block_keeps_the_rows_before_it(make, names, at):
    """The batches check a block of rows at a time; a bad row anywhere still
    leaves exactly the rows before it applied, as the row-by-row batch does."""
    names = names or ("high", "low", "close", "volume")
    cs = candles(4200, seed=31)
    data = cols(cs, names)
    data[names.index("close")][at] = NAN
    obj = make()
    with pytest.raises(ValueError, match="^invalid candle: open, high, low, close must all be finite$"):
        obj.batch(*data)
    twin = make()
    updates(twin, cs[:at])
    more = candles(30, seed=32)
    assert_rows(updates(obj, more), updates(twin, more))
