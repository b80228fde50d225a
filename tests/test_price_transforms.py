"""Candle price transforms: the worked examples, the formulas operation by
operation against plain Python, the true range's memory of the previous close
and the row checks of their column batches."""

import math

import pytest

import quorix as q
from contract import assert_rows, candles, same, update_rows as updates

CANDLE = (10.0, 12.0, 9.0, 11.0, 100.0, 0)
HALF_MAX = 8.988465674311579e307


# ---------------------------------------------------------------- references
# Each operation rounded on its own, in the order the rules give.


def midpoint(a, b):
    if abs(a) <= HALF_MAX and abs(b) <= HALF_MAX:
        return (a + b) * 0.5
    return a * 0.5 + b * 0.5


FORMULAS = {
    "AVGPRICE": lambda o, h, lo, c: (((o + h) + lo) + c) * 0.25,
    "TypicalPrice": lambda o, h, lo, c: ((h + lo) + c) / 3.0,
    "MedianPrice": lambda o, h, lo, c: midpoint(h, lo),
    "WeightedClose": lambda o, h, lo, c: ((c + c) + (h + lo)) * 0.25,
}
COLUMNS = {"AVGPRICE": (0, 1, 2, 3), "TypicalPrice": (1, 2, 3), "MedianPrice": (1, 2), "WeightedClose": (1, 2, 3),
           "TrueRange": (1, 2, 3)}


def ref_true_range(cs):
    out, pc = [], None
    for c in cs:
        h, lo = c[1], c[2]
        out.append(h - lo if pc is None else max(h - lo, abs(h - pc), abs(lo - pc)))
        pc = c[3]
    return out


def ref(name, cs):
    if name == "TrueRange":
        return ref_true_range(cs)
    return [FORMULAS[name](*c[:4]) for c in cs]


def cols(name, cs):
    return [[c[k] for c in cs] for k in COLUMNS[name]]


# Walks at several scales, negative prices, and the overflow edge of the midpoint.
DATA = (candles(200, seed=31)
        + [(o * s, max(h * s, lo * s), min(h * s, lo * s), c * s, v, t)
           for s in (1e-9, -3.7, 1e300) for (o, h, lo, c, v, t) in candles(30)]
        + [(1.6e308, 1.7e308, 1e308, 1.2e308, 0, 0), (-1.5e308, -1e308, -1.7e308, -1.2e308, 0, 0),
           (0.2, 0.3, 0.1, 0.2, 0, 0)])
NAMES = list(COLUMNS)


# ---------------------------------------------------------------- values


@pytest.mark.parametrize("name, want", [
    ("AVGPRICE", 10.5),
    ("TypicalPrice", 10.666666666666666),
    ("MedianPrice", 10.5),
    ("WeightedClose", 10.75),
    ("TrueRange", 3.0),
])
def test_worked_example(name, want):
    obj = getattr(q, name)()
    assert obj.is_ready() is False and obj.warmup_period() == 1
    assert same(obj.update(CANDLE), want)
    assert obj.is_ready() is True and obj.warmup_period() == 1


@pytest.mark.parametrize("name, candle, want", [
    ("TypicalPrice", (0.2, 0.3, 0.1, 0.2, 0, 0), 0.20000000000000004),  # the sum divided by 3.0
    ("MedianPrice", (1.5e308, 1.7e308, 1e308, 1.5e308, 0, 0), 1.35e308),  # halves added, no overflow
    ("MedianPrice", (-1.5e308, -1e308, -1.7e308, -1.5e308, 0, 0), -1.35e308),
])
def test_rounding_and_overflow_examples(name, candle, want):
    assert same(getattr(q, name)().update(candle), want)


@pytest.mark.parametrize("name", NAMES)
def test_against_reference(name):
    want = ref(name, DATA)
    assert_rows(updates(getattr(q, name)(), DATA), want)
    assert_rows(getattr(q, name)().batch(*cols(name, DATA)), want)


# ---------------------------------------------------------------- the true range's previous close


def test_true_range_remembers_the_previous_close():
    a, b = (10, 12, 9, 11, 0, 0), (20, 22, 19, 21, 0, 0)
    t = q.TrueRange()
    assert updates(t, [a, b]) == [3.0, 11.0]
    t.reset()
    assert t.is_ready() is False and t.update(b) == 3.0
    t = q.TrueRange()
    assert list(t.batch([12.0, 22.0], [9.0, 19.0], [11.0, 21.0])) == [3.0, 11.0]
    assert t.update((25, 25, 24, 24, 0, 0)) == 4.0  # against the batch's last close 21


def test_true_range_bad_row_keeps_the_last_valid_close():
    t = q.TrueRange()
    with pytest.raises(ValueError, match="^invalid candle: low must be <= open and <= close$"):
        t.batch([12.0, 22.0, 30.0], [9.0, 19.0, 29.0], [11.0, 21.0, 28.0])
    assert t.update((25, 25, 24, 24, 0, 0)) == 4.0


# ---------------------------------------------------------------- checks


def test_batch_checks():
    with pytest.raises(ValueError, match="^high and low must be equal length$"):
        q.MedianPrice().batch([1.0, 2.0], [1.0])
    a = q.AVGPRICE()
    with pytest.raises(ValueError, match="^invalid candle: high must be >= low$"):
        a.batch([3.0, 4.0], [4.0, 4.0], [2.0, 5.0], [3.0, 4.0])
    assert a.is_ready() is True  # the first row was accepted
    # AVGPRICE checks its open column as well.
    for o, msg in ((5.0, "high must be >= open and >= close"), (1.0, "low must be <= open and <= close"),
                   (math.nan, "open, high, low, close must all be finite")):
        with pytest.raises(ValueError) as info:
            q.AVGPRICE().batch([o], [4.0], [2.0], [3.0])
        assert str(info.value) == "invalid candle: " + msg
    # A three-column class never sees an open.
    assert list(q.TypicalPrice().batch([4.0], [2.0], [3.0])) == [3.0]


# Long columns with one bad value: the batch names the first bad row's check,
# and the rows before it stay applied, wherever the row falls.
@pytest.mark.parametrize("row", [0, 1, 2047, 2048, 2049, 4097])
@pytest.mark.parametrize("column, value, msg", [
    (2, math.nan, "open, high, low, close must all be finite"),  # low
    (1, -math.inf, "open, high, low, close must all be finite"),  # high
    (3, 1e9, "high must be >= open and >= close"),  # close
    (3, -1e9, "low must be <= open and <= close"),  # close
])
def test_long_batch_stops_at_the_bad_row(row, column, value, msg):
    data = [list(c) for c in candles(4200, seed=8)]
    data[row][column] = value
    data[row + 40][2] = math.nan  # a later bad row never reports
    for name in NAMES:
        if column not in COLUMNS[name]:
            continue
        obj = getattr(q, name)()
        with pytest.raises(ValueError) as info:
            obj.batch(*cols(name, data))
        assert str(info.value) == "invalid candle: " + msg
        # The state is that of the rows before: the next candle gives what it
        # gives after those rows fed one by one.
        ref_obj = getattr(q, name)()
        updates(ref_obj, [tuple(c) for c in data[:row]])
        assert obj.is_ready() is ref_obj.is_ready()
        nxt = (50.0, 60.0, 40.0, 55.0, 0, 0)
        assert same(obj.update(nxt), ref_obj.update(nxt))


def test_update_checks_the_volume_that_batch_lacks():
    t = q.TypicalPrice()
    with pytest.raises(ValueError, match="^invalid candle: volume must be non-negative$"):
        t.update((10, 12, 9, 11, -1.0, 0))
    assert t.is_ready() is False


def test_empty_batch_leaves_the_state():
    t = q.TrueRange()
    t.update(CANDLE)
    assert list(t.batch([], [], [])) == []
    assert t.update((20, 22, 19, 21, 0, 0)) == 11.0


def test_no_arguments():
    for name in NAMES:
        assert repr(getattr(q, name)()) == name + "()"
    with pytest.raises(TypeError):
        q.AVGPRICE(5)


# ---------------------------------------------------------------- the C-based peer


def test_against_talib():
    talib = pytest.importorskip("talib")
    np = pytest.importorskip("numpy")
    cs = candles(2000, seed=17)
    o, h, lo, c = (np.array([x[k] for x in cs]) for k in range(4))
    pairs = [(q.AVGPRICE().batch(o, h, lo, c), talib.AVGPRICE(o, h, lo, c)),
             (q.TypicalPrice().batch(h, lo, c), talib.TYPPRICE(h, lo, c)),
             (q.MedianPrice().batch(h, lo), talib.MEDPRICE(h, lo)),
             (q.WeightedClose().batch(h, lo, c), talib.WCLPRICE(h, lo, c))]
    for ours, theirs in pairs:
        assert np.allclose(np.asarray(ours), theirs, rtol=1e-15, atol=0)
    # TA-Lib has no value for the first candle; from the second on the true ranges agree.
    assert np.array_equal(np.asarray(q.TrueRange().batch(h, lo, c))[1:], talib.TRANGE(h, lo, c)[1:])
