"""Candle-column batches that check their rows a block at a time: wherever a
bad row falls (first row, block edges, deep in a long input), the rows before
it equal repeated update, the message is the first failing check's, and the
object continues from the rows before the bad one."""

import math
import random

import pytest

import quorix as q

# (class, constructor args, batch columns by candle field index: 0 open, 1 high, 2 low, 3 close, 4 volume)
ROUTES = [
    ("WilliamsFractals", (), (1, 2)),
    ("MIDPRICE", (14,), (1, 2, 3)),
    ("MIDPRICE", (40,), (1, 2, 3)),
    ("Aroon", (14,), (1, 2)),
    ("Aroon", (31,), (1, 2)),
    ("AroonOscillator", (1,), (1, 2)),
    ("AroonOscillator", (14,), (1, 2)),
    ("AroonOscillator", (32,), (1, 2)),
    ("ForceIndex", (13,), (3, 4)),
    ("ForceIndex", (1,), (3, 4)),
    ("MarketFacilitationIndex", (), (1, 2, 4)),
]

MESSAGES = {
    "finite": "open, high, low, close must all be finite",
    "high": "high must be >= low",
    "volume": "volume must be non-negative",
}


def walk(n, seed):
    rng = random.Random(seed)
    out, close = [], 100.0
    for i in range(n):
        o = close
        close = o * math.exp(rng.gauss(0.0, 0.002))
        # Some repeated highs and lows, so equal extremes and ties are met.
        hi = max(o, close) * (1.0 + abs(rng.gauss(0.0, 0.001))) if i % 7 else max(o, close)
        lo = min(o, close) * (1.0 - abs(rng.gauss(0.0, 0.001))) if i % 5 else min(o, close)
        out.append([o, hi, lo, close, 1.0 + abs(rng.gauss(1000.0, 300.0)), 0])
    return out


def flat(v, width):
    """An update result or a batch row as a tuple of floats, NaN for None."""
    if v is None:
        return (math.nan,) * width
    cells = v if isinstance(v, tuple) else (v,)
    return tuple(math.nan if x is None else x for x in cells)


def same(a, b, width=2):
    a, b = flat(a, width), flat(b, width)
    return len(a) == len(b) and all(
        (math.isnan(x) and math.isnan(y)) or (x == y and math.copysign(1, x) == math.copysign(1, y))
        for x, y in zip(a, b))


def rows_of(res):
    if isinstance(res, q.Matrix):
        return [tuple(r) for r in res]
    return [(x,) for x in res]


def batch(obj, data, fields):
    return obj.batch(*[[c[f] for c in data] for f in fields])


@pytest.mark.parametrize("name,args,fields", ROUTES)
def test_whole_batch_equals_updates(name, args, fields):
    data = walk(5000, seed=3)
    obj, ref = getattr(q, name)(*args), getattr(q, name)(*args)
    head = batch(obj, data[:3], fields)  # a state that holds a few rows first
    got = rows_of(head) + rows_of(batch(obj, data[3:], fields))
    want = [ref.update(tuple(c)) for c in data]
    width = len(got[0])
    assert len(got) == len(want) and all(same(g, w, width) for g, w in zip(got, want))
    nxt = (100.0, 101.0, 99.0, 100.5, 10.0, 0)
    assert same(obj.update(nxt), ref.update(nxt), width)


# The column each fault is written into: NaN in the low (or the first column the
# class reads), a high below the low, a negative volume; a class that reads no
# such column cannot meet the fault, so it has no case for it.
FAULT_COLUMN = {"finite": 2, "high": 2, "volume": 4}


def bad_row_cases():
    cases = []
    for name, args, fields in ROUTES:
        for fault, column in FAULT_COLUMN.items():
            if column not in fields:
                if fault != "finite":
                    continue
                column = fields[0]
            for bad in (0, 3, 4, 5, 1027, 1028, 1029, 2051, 3000):
                cases.append(pytest.param(name, args, fields, column, bad, fault,
                                          id=f"{fault}-{bad}-{name}{args}"))
    return cases


@pytest.mark.parametrize("name,args,fields,field,bad,fault", bad_row_cases())
def test_bad_row_anywhere(name, args, fields, field, bad, fault):
    data = walk(4200, seed=5)
    data[bad][field] = {"finite": math.nan, "high": 1e9, "volume": -1.0}[fault]
    data[bad + 30][fields[0]] = math.inf  # a later bad row never reports
    obj, ref = getattr(q, name)(*args), getattr(q, name)(*args)
    width = len(rows_of(batch(getattr(q, name)(*args), walk(1, seed=1), fields))[0])
    with pytest.raises(ValueError) as info:
        batch(obj, data, fields)
    assert str(info.value) == "invalid candle: " + MESSAGES[fault]
    for c in data[:bad]:
        ref.update(tuple(c))
    assert obj.is_ready() is ref.is_ready()
    if hasattr(ref, "value"):
        assert same(obj.value, ref.value, width)
    for c in walk(12, seed=9):
        assert same(obj.update(tuple(c)), ref.update(tuple(c)), width)


@pytest.mark.parametrize("period", [1, 2, 3, 4, 5, 7, 8, 13, 14, 16, 17, 31, 32, 33])
def test_window_midpoints_ties_and_zero_signs(period):
    """MIDPOINT and MIDPRICE batches read short windows straight from the
    columns; equal extremes keep the oldest copy, so zeros of either sign come
    out as the step gives them, on both sides of the internal blocks."""
    rng = random.Random(period)
    xs = [rng.choice([0.0, -0.0, 1.0, -1.0, 2.5, -2.5, 1e308, -1e308]) for _ in range(1500)]
    lows = [x - abs(rng.choice([0.0, -0.0, 1.0])) for x in xs]
    for obj, ref, cols, feed in (
        (q.MIDPOINT(period), q.MIDPOINT(period), (xs,), lambda r, i: r.update(xs[i])),
        (q.MIDPRICE(period), q.MIDPRICE(period), (xs, lows, lows),
         lambda r, i: r.update((lows[i], xs[i], lows[i], lows[i], 0.0, 0))),
    ):
        got = list(obj.batch(*cols))
        want = [feed(ref, i) for i in range(len(xs))]
        assert all(same(g, w, 1) for g, w in zip(got, want)), type(obj).__name__
        assert same(obj.update(0.0) if isinstance(obj, q.MIDPOINT) else obj.update((0.0, 0.0, 0.0, 0.0, 0.0, 0)),
                    ref.update(0.0) if isinstance(ref, q.MIDPOINT) else ref.update((0.0, 0.0, 0.0, 0.0, 0.0, 0)), 1)


@pytest.mark.parametrize("period", [1, 2, 3, 7, 14, 15, 16, 30, 31, 32])
def test_aroon_ties_go_to_the_newest(period):
    """Aroon batches read short windows straight from the columns; among equal
    extremes the newest candle holds the place, as in the step."""
    rng = random.Random(period)
    highs = [float(rng.choice([1, 2, 3, 3, 4])) for _ in range(1400)]
    lows = [h - rng.choice([0, 1, 2]) for h in highs]
    for cls in (q.Aroon, q.AroonOscillator):
        obj, ref = cls(period), cls(period)
        got = rows_of(obj.batch(highs, lows))
        want = [ref.update((lo, hi, lo, lo, 0.0, 0)) for hi, lo in zip(highs, lows)]
        width = len(got[0])
        assert all(same(g, w, width) for g, w in zip(got, want)), cls.__name__
        if cls is q.AroonOscillator:
            assert obj.value == ref.value
        nxt = (1.0, 5.0, 0.0, 1.0, 0.0, 0)
        assert same(obj.update(nxt), ref.update(nxt), width)


def test_market_facilitation_zero_volumes():
    """Zero volumes (either sign) give NaN rows and keep the last value, also
    when a whole block of rows has none."""
    data = walk(3000, seed=11)
    for i, c in enumerate(data):
        if i % 3 == 0 or 1100 <= i < 2300:
            c[4] = -0.0 if i % 2 else 0.0
    obj, ref = q.MarketFacilitationIndex(), q.MarketFacilitationIndex()
    got = rows_of(batch(obj, data, (1, 2, 4)))
    want = [ref.update(tuple(c)) for c in data]
    assert all(same(g, w, 1) for g, w in zip(got, want))
    assert obj.is_ready() is ref.is_ready()
    nxt = (1.0, 2.0, 1.0, 1.0, 0.0, 0)
    obj.update(nxt)
    ref.update(nxt)
    assert same(obj.update((1.0, 3.0, 1.0, 1.0, 0.0, 0)), ref.update((1.0, 3.0, 1.0, 1.0, 0.0, 0)), 1)
    # Nothing yet: a batch of zero volumes leaves a fresh object unready.
    fresh = q.MarketFacilitationIndex()
    fresh.batch([2.0] * 2000, [1.0] * 2000, [0.0] * 2000)
    assert fresh.is_ready() is False
