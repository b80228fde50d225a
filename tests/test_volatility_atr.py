"""The average true range, its ratios and its channels: worked examples,
independent references, ATR's whole-column check and fast batch, and the rules
particular to each class."""

import math

import pytest

import quorix as q
from contract import as_rows, assert_rows, bar, candles, same, update_rows as updates
from helpers import Ema, Sma, fma

NAN, INF = math.nan, math.inf
HLC_CHECK = "high, low, close must be finite with low <= close <= high"


def hlc(h, lo, c):
    """A candle opening at its close, volume and timestamp 0."""
    return (c, h, lo, c, 0.0, 0)


def columns(cs):
    return [c[1] for c in cs], [c[2] for c in cs], [c[3] for c in cs]


EXAMPLE = [hlc(10, 8, 9), hlc(12, 9, 11), hlc(11, 10, 10.5)]


# ---------------------------------------------------------------- references
# Written from the rules alone.


def true_range(h, lo, pc):
    """high - low; with a previous close the largest of the three ranges."""
    hl = h - lo
    if pc is None:
        return hl
    return max(hl, abs(h - pc), abs(lo - pc))


class Atr:
    """Wilder's average: the mean of the first n true ranges (summed from -0.0),
    then fma(atr, n - 1, tr) times the rounded 1/n."""

    def __init__(self, n):
        self.n, self.inv = n, 1.0 / n
        self.pc, self.seed, self.count, self.atr = None, -0.0, 0, None

    def update(self, h, lo, c):
        tr = true_range(h, lo, self.pc)
        self.pc = c
        if self.atr is not None:
            self.atr = fma(self.atr, self.n - 1.0, tr) * self.inv
            return self.atr
        self.seed = tr + self.seed
        self.count += 1
        if self.count == self.n:
            self.atr = self.seed / self.n
        return self.atr


def ref_atr(cs, n):
    a = Atr(n)
    return [a.update(c[1], c[2], c[3]) for c in cs]


def ref_natr(cs, n):
    a, out = Atr(n), []
    for c in cs:
        v = a.update(c[1], c[2], c[3])
        out.append(None if v is None else 0.0 if c[3] == 0.0 else (v * 100.0) / c[3])
    return out


def ref_volatility_ratio(cs, n):
    alpha = 2.0 / (n + 1.0)
    pc, ema, seed, count, out = None, None, 0.0, 0, []
    for c in cs:
        if pc is None:
            pc = c[3]
            out.append(None)
            continue
        tr = true_range(c[1], c[2], pc)
        pc = c[3]
        if ema is not None:
            out.append(tr / ema if ema > 0.0 else 0.0)
            ema = ema * (1.0 - alpha) + tr * alpha
            continue
        seed, count = tr + seed, count + 1
        if count == n:
            ema = seed / count
        out.append(None)
    return out


def band(centre, atr, m):
    d = atr * m
    return (centre + d, centre, centre - d)


def ref_channel(cs, kind, centre_n, atr_n, m):
    """AtrBands (centre the close), StarcBands (an SMA first), Keltner (an EMA first)."""
    avg = {"atr": None, "starc": Sma(centre_n) if kind == "starc" else None,
           "keltner": Ema(centre_n) if kind == "keltner" else None}[kind]
    a, out = Atr(atr_n), []
    for c in cs:
        centre = c[3] if avg is None else avg.update(c[3])
        v = a.update(c[1], c[2], c[3])
        out.append(None if centre is None or v is None else band(centre, v, m))
    return out


# Candles with gaps both ways, flat bars and negative prices.
ROUGH = candles(300, seed=21) + [hlc(5, 5, 5), hlc(5, 5, 5), hlc(-1, -3, -2), hlc(40, 30, 31), hlc(0.5, -0.5, 0.0)]


# ---------------------------------------------------------------- worked examples


@pytest.mark.parametrize("make, want", [
    (lambda: q.ATR(3), [None, None, 2.0]),
    (lambda: q.NATR(3), [None, None, 2.0 * 100 / 10.5]),
    (lambda: q.AtrBands(3, 2.0), [None, None, (14.5, 10.5, 6.5)]),
    (lambda: q.ATR(1), [2.0, 3.0, 1.0]),
])
def test_worked_examples(make, want):
    assert_rows(updates(make(), EXAMPLE), want)


@pytest.mark.parametrize("candle_seq, want", [
    ([hlc(10, 9, 10), hlc(20, 19, 20)], 10.0),   # a gap above the previous close
    ([hlc(10, 9, 10), hlc(4, 2, 3)], 8.0),       # a gap below it
    ([hlc(10, 9, 10), hlc(11, 6, 7)], 5.0),      # the range itself is widest
])
def test_true_range_against_the_previous_close(candle_seq, want):
    a = q.ATR(1)
    a.update(candle_seq[0])
    assert a.update(candle_seq[1]) == want


# ---------------------------------------------------------------- references over many candles


@pytest.mark.parametrize("make, ref", [
    (lambda: q.ATR(14), lambda cs: ref_atr(cs, 14)),
    (lambda: q.ATR(1), lambda cs: ref_atr(cs, 1)),
    (lambda: q.ATR(5), lambda cs: ref_atr(cs, 5)),
    (lambda: q.NATR(7), lambda cs: ref_natr(cs, 7)),
    (lambda: q.VolatilityRatio(2), lambda cs: ref_volatility_ratio(cs, 2)),
    (lambda: q.VolatilityRatio(14), lambda cs: ref_volatility_ratio(cs, 14)),
    (lambda: q.AtrBands(5, 1.5), lambda cs: ref_channel(cs, "atr", None, 5, 1.5)),
    (lambda: q.StarcBands(6, 15, 2.0), lambda cs: ref_channel(cs, "starc", 6, 15, 2.0)),
    (lambda: q.StarcBands(9, 3, 0.7), lambda cs: ref_channel(cs, "starc", 9, 3, 0.7)),
    (lambda: q.Keltner(20, 10, 2.0), lambda cs: ref_channel(cs, "keltner", 20, 10, 2.0)),
    (lambda: q.Keltner(3, 8, 1.25), lambda cs: ref_channel(cs, "keltner", 3, 8, 1.25)),
])
def test_against_reference(make, ref):
    want = ref(ROUGH)
    assert_rows(updates(make(), ROUGH), want)
    assert_rows(make().batch(*columns(ROUGH)), want)


# ---------------------------------------------------------------- ATR: the whole-column check


@pytest.mark.parametrize("method", ["batch", "batch_fast"])
@pytest.mark.parametrize("row, col, value", [
    (2, 2, 12.5),        # close above high, in the last row
    (0, 2, 7.0),         # close below low
    (1, 0, NAN),
    (1, 1, -INF),
    (2, 2, NAN),         # a NaN close fails the comparisons
    (0, 1, 10.5),        # low above high (and above the close)
])
def test_atr_refuses_invalid_columns_whole(method, row, col, value):
    a = q.ATR(3)
    a.update(hlc(10, 9, 9.5))
    cols = [list(c) for c in columns(EXAMPLE)]
    cols[col][row] = value
    with pytest.raises(ValueError) as info:
        getattr(a, method)(*cols)
    assert str(info.value) == HLC_CHECK
    # Nothing was applied: the stream goes on as if the call had not happened.
    b = q.ATR(3)
    b.update(hlc(10, 9, 9.5))
    assert_rows(updates(a, EXAMPLE), updates(b, EXAMPLE))


def test_atr_batch_lengths_and_empty_columns():
    a = q.ATR(3)
    with pytest.raises(ValueError, match="^high, low, close must be equal length$"):
        a.batch([10, 12, 11], [8, 9, 10], [9, 11])
    assert list(a.batch([], [], [])) == [] and list(a.batch_fast([], [], [])) == []
    assert not a.is_ready()


def test_atr_short_batch_keeps_the_partial_seed():
    a = q.ATR(3)
    assert all(math.isnan(v) for v in a.batch(*columns(EXAMPLE[:2])))
    assert not a.is_ready()
    assert a.update(EXAMPLE[2]) == 2.0


def test_atr_update_rejects_an_invalid_candle():
    a = q.ATR(3)
    a.update(EXAMPLE[0])
    with pytest.raises(ValueError, match="^invalid candle: open, high, low, close must all be finite$"):
        a.update((9, NAN, 8, 9, 0, 0))
    assert updates(a, EXAMPLE[1:]) == [None, 2.0]


def test_atr_reset_keeps_the_period():
    a = q.ATR(3)
    updates(a, EXAMPLE + EXAMPLE)
    a.reset()
    assert repr(a) == "ATR(period=3)" and a.warmup_period() == 3 and not a.is_ready()
    assert a.batch(*columns(EXAMPLE))[2] == 2.0  # the first true range is again high - low


# ---------------------------------------------------------------- ATR: the fast batch


def test_atr_fast_batch_seed_row_exact_and_rest_close():
    cs = candles(5000, seed=4)
    for n in (1, 2, 14, 100):
        exact = q.ATR(n).batch(*columns(cs))
        fast = q.ATR(n).batch_fast(*columns(cs))
        assert all(math.isnan(v) for v in fast[: n - 1])
        assert same(fast[n - 1], exact[n - 1])
        assert max(abs(f - e) / e for f, e in zip(fast[n - 1:], exact[n - 1:])) < 1e-13
        assert max(abs(f - e) / e for f, e in zip(fast[n - 1:], ref_atr(cs, n)[n - 1:])) < 1e-13


def test_atr_fast_batch_state_continues():
    cs = candles(1000, seed=6)
    a = q.ATR(14)
    fast = a.batch_fast(*columns(cs[:900]))
    # The next candle runs the step from the kernel's last value.
    nxt = cs[900]
    tr = true_range(nxt[1], nxt[2], cs[899][3])
    assert same(a.update(nxt), fma(fast[-1], 13.0, tr) * (1.0 / 14))
    assert a.is_ready()


@pytest.mark.parametrize("case", ["primed", "short", "big-high", "big-low-first", "huge-close"])
def test_atr_fast_batch_falls_back_to_batch(case):
    cs = candles(700, seed=2)
    h, lo, c = (list(x) for x in columns(cs))
    a, b = q.ATR(14), q.ATR(14)
    if case == "primed":
        a.update(cs[0])
        b.update(cs[0])
    elif case == "short":
        h, lo, c = h[:13], lo[:13], c[:13]
    elif case == "big-high":
        h[650] = 1.5e100
    elif case == "big-low-first":
        lo[0] = -1e101
    else:
        h[300] = c[300] = 3e100
    assert_rows(a.batch_fast(h, lo, c), b.batch(h, lo, c))
    assert_rows(updates(a, candles(30, seed=9)), updates(b, candles(30, seed=9)))


def test_atr_fast_batch_limit_itself_is_eligible():
    cs = candles(300, seed=3)
    h, lo, c = (list(x) for x in columns(cs))
    h[100] = 1e100
    exact, fast = q.ATR(14).batch(h, lo, c), q.ATR(14).batch_fast(h, lo, c)
    assert same(fast[13], exact[13])
    assert all(abs(f - e) <= 1e-12 * e for f, e in zip(fast[13:], exact[13:]))


# ---------------------------------------------------------------- ratios


def test_natr_zero_close_and_value():
    n = q.NATR(2)
    assert n.value is None
    assert n.update(hlc(2, 1, 1.5)) is None and n.value is None
    assert same(n.update(hlc(1, -1, 0.0)), 0.0) and same(n.value, 0.0)
    v = n.update(hlc(1, -1, -0.5))  # a negative close gives a negative ratio
    assert v < 0 and same(n.value, v)
    n.reset()
    assert n.value is None


def test_natr_batch_stops_at_a_bad_row():
    n = q.NATR(2)
    with pytest.raises(ValueError, match="^invalid candle: high must be >= open and >= close$"):
        n.batch([10, 12, 11], [8, 9, 10], [9, 11, 12])
    assert n.is_ready() and same(n.value, ref_natr(EXAMPLE[:2], 2)[1])


def test_volatility_ratio_examples():
    cs = [hlc(10, 9, 9.5), hlc(11, 9.5, 10), hlc(10.5, 9, 9.2), hlc(12, 10, 11), hlc(11.5, 10.5, 11)]
    trs = [None] + [true_range(c[1], c[2], p[3]) for p, c in zip(cs, cs[1:])]
    e = (trs[1] + trs[2]) / 2
    want = [None, None, None, trs[3] / e, trs[4] / (e * (1 - 2 / 3) + trs[3] * (2 / 3))]
    got = updates(q.VolatilityRatio(2), cs)
    assert got[:3] == [None] * 3
    assert same(got[3], want[3]) and same(got[4], want[4])
    # Period 1: each ratio is the true range over the previous one.
    assert_rows(updates(q.VolatilityRatio(1), cs)[2:], [trs[k] / trs[k - 1] for k in range(2, 5)])


def test_volatility_ratio_flat_candles_give_zero():
    out = updates(q.VolatilityRatio(2), [hlc(5, 5, 5)] * 6)
    assert out[:3] == [None] * 3 and all(same(v, 0.0) for v in out[3:])


# ---------------------------------------------------------------- channels


def test_channel_rules():
    # StarcBands(2, 3): the second candle has an average but no ATR.
    s = q.StarcBands(2, 3, 1.0)
    out = updates(s, EXAMPLE)
    assert out[:2] == [None, None]
    assert_rows([out[2]], [band((11 + 10.5) / 2, 2.0, 1.0)])
    # Keltner(1, 1): the close and the first range.
    k = q.Keltner(ema_period=1, atr_period=1, multiplier=2.0)
    assert k.update(hlc(10, 8, 9)) == (13.0, 9.0, 5.0)
    # Keltner(3, 1): ready only with the average.
    k = q.Keltner(3, 1)
    assert [(k.update(c), k.is_ready())[1] for c in EXAMPLE] == [False, False, True]


@pytest.mark.parametrize("make", [lambda: q.AtrBands(3), lambda: q.StarcBands(2, 3), lambda: q.Keltner(2, 3)])
def test_channel_warmup_rows_are_nan_across(make):
    rows = as_rows(make().batch(*columns(EXAMPLE)))
    assert all(math.isnan(v) for r in rows[:2] for v in r)
    assert all(math.isfinite(v) for v in rows[2])


def test_channel_batch_stops_at_a_bad_row():
    b = q.AtrBands(1)
    with pytest.raises(ValueError, match="^invalid candle: low must be <= open and <= close$"):
        b.batch([10, 12, 11], [8, 11.5, 10], [9, 11, 10.5])
    assert b.is_ready()
    assert b.batch([], [], []).shape == (0, 3)


# ---------------------------------------------------------------- the C-based peer


def test_against_talib():
    talib = pytest.importorskip("talib")
    np = pytest.importorskip("numpy")
    cs = candles(3000, seed=13)
    h, lo, c = (np.array(x) for x in columns(cs))
    # TA-Lib seeds its average from the second candle on; past the seed the
    # difference shrinks by (n - 1) / n per candle and leaves only rounding.
    for n in (5, 14):
        for ours, theirs in ((q.ATR(n).batch(h, lo, c), talib.ATR(h, lo, c, n)),
                             (q.ATR(n).batch_fast(h, lo, c), talib.ATR(h, lo, c, n)),
                             (q.NATR(n).batch(h, lo, c), talib.NATR(h, lo, c, n))):
            assert np.allclose(np.asarray(ours)[1500:], theirs[1500:], rtol=1e-12, atol=0)
