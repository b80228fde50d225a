"""Recovery after overflow: a huge but finite input may make a running window
sum (or a chained average) non-finite for a while, but once the value has left
the window the class answers finite values again; batch still equals repeated
update bit for bit on such input. (What a finite spike leaves behind in a sum
that stayed finite, the cancellation drift, is kept: only non-finite sums are
re-summed.)"""

import math
import struct

import pytest

import quorix as q
from contract import candles, walk

BIG = 1e308
N = 1600
AT = 600  # deep inside the input, so that column routes meet it mid-block

# Spike patterns: offsets from AT and the value placed there.
PATTERNS = {
    "one": ((0, BIG),),
    "one negative": ((0, -BIG),),
    "two in a row": ((0, BIG), (1, BIG)),
    "two negative in a row": ((0, -BIG), (1, -BIG)),
    "two apart": ((0, BIG), (3, BIG)),
    "up then down": ((0, BIG), (1, -BIG)),
}

# ((class, arguments), input kind, rows after the last spike by which every value is finite
# again: the window plus the warm-up, or the embedded SMA's re-summation).
CLASSES = [
    ((q.CMO, (14,)), "series", 15 + 14),
    ((q.VIDYA, ()), "series", 10 + 9),
    ((q.RMI, (14, 5)), "series", 19 + 5),
    ((q.ADAPTIVERSI, ()), "series", 2 * 15),
    # Wilder's averages decay from a huge value: (average * 100) / total
    # overflows until they have (about 20 rows).
    ((q.RSI, (14,)), "series", 15 + 28),
    ((q.FisherRSI, (14,)), "series", 15 + 28),
    ((q.StochRSI, ()), "series", 28 + 28),
    ((q.QQE, ()), "series", 72 + 28),
    ((q.DerivativeOscillator, ()), "series", 29 + 28),
    ((q.ConnorsRSI, ()), "series", 101 + 28),
    ((q.TII, (5, 10)), "series", 16 * 5 + 14),
    ((q.SMMA, (14,)), "series", 14 + 1),
    # The window's sums are taken again every 16 laps.
    ((q.WMA, (20,)), "series", 17 * 20),
    ((q.WMA, (5,)), "series", 17 * 5),
    ((q.FRAMA, ()), "series", 16 + 16),
    ((q.AdaptiveLaguerre, ()), "series", 13 + 13),
    ((q.RVIVolatility, ()), "series", 19 + 28),
    ((q.Inertia, ()), "ohlc", 46 + 28),
    ((q.Alligator, ()), "hl", 13 + 1),
    ((q.GatorOscillator, ()), "hlc", 13 + 1),
    ((q.STC, ()), "series", 68 + 2 * 10),
    ((q.IMI, (14,)), "ohlc", 14 + 14),
    ((q.RVI, ()), "ohlc", 13 + 10),
    ((q.UltimateOscillator, ()), "hlc", 29 + 28),
    ((q.UltimateOscillator, (3, 300, 5)), "hlc", 301 + 300),
    ((q.EVWMA, ()), "close volume", 20 + 20),
    ((q.EVWMA, ()), "volume", 20 + 20),
    ((q.ATR, (14,)), "hlc", 14 + 1),
    # (the average itself stays huge but finite for a while: times 100 it
    # overflows until it has decayed)
    ((q.NATR, (14,)), "hlc", 14 + 28),
    ((q.AtrBands, ()), "hlc", 14 + 1),
    ((q.Keltner, ()), "hlc", 20 + 1),
    ((q.StarcBands, (6, 15, 2.0)), "hlc", 16 * 6 + 15),
    ((q.GainToPainRatio, (12,)), "series", 12 + 1),
    ((q.Expectancy, (20,)), "series", 20 + 1),
    ((q.UpsidePotentialRatio, (9, 100.0)), "series", 9 + 1),
    # (the window sum is summed afresh every `period` values)
    ((q.SortinoRatio, (10, 100.0)), "series", 10 + 10),
    ((q.SharpeRatio, (10,)), "series", 10 + 10),
    # A Heikin-Ashi open is the midpoint of the previous candle's open and
    # close: an overflowed close is reported on its candle but not carried.
    ((q.HeikinAshi, ()), "ohlc", 3),
    ((q.HeikinAshiOscillator, (5,)), "ohlc", 3),
    ((q.SmoothedHeikinAshi, (5,)), "ohlc", 5 + 10),
]


def spiked(kind, pattern):
    """The input columns with the pattern applied (to the price, or to the
    volume for "volume"), each candle kept valid."""
    if kind == "series":
        x = walk(N)
        for off, v in pattern:
            x[AT + off] = v
        return [x]
    rows = [list(c) for c in candles(N)]
    for off, v in pattern:
        i = AT + off
        if kind == "volume":
            rows[i][4] = abs(v)
            continue
        o, h, lo, c = rows[i][:4]
        rows[i][1:4] = [max(h, v), min(lo, v), v]
        nxt = rows[i + 1]
        nxt[0] = v
        nxt[1], nxt[2] = max(nxt[1], v), min(nxt[2], v)
    fields = {"ohlc": (0, 1, 2, 3), "hlc": (1, 2, 3), "hl": (1, 2), "close volume": (3, 4), "volume": (3, 4)}[kind]
    return [[r[k] for r in rows] for k in fields]


def as_rows(out):
    if isinstance(out, q.Matrix):
        return [tuple(r) for r in out.tolist()]
    return [(v,) for v in out]


def step(obj, kind, cols, i):
    if kind == "series":
        return obj.update(cols[0][i])
    if kind in ("close volume", "volume"):
        c, v = cols[0][i], cols[1][i]
        return obj.update((c, c, c, c, v, 0))
    if kind == "hlc":
        h, lo, c = (col[i] for col in cols)
        return obj.update((c, h, lo, c, 0.0, 0))
    if kind == "hl":
        h, lo = (col[i] for col in cols)
        return obj.update((lo, h, lo, lo, 0.0, 0))
    o, h, lo, c = (col[i] for col in cols)
    return obj.update((o, h, lo, c, 0.0, 0))


def bits(v):
    return struct.pack("<d", v)


CASES = [(row, name) for row in CLASSES for name, pattern in PATTERNS.items()
         if row[1] != "volume" or all(v > 0 for _, v in pattern)]  # volumes are never negative


@pytest.mark.parametrize("row, pattern_name", CASES,
                         ids=[f"{c.__name__}{a} {k} {p}" for ((c, a), k, _), p in CASES])
def test_finite_again_once_the_huge_value_has_left(row, pattern_name):
    (cls, args), kind, after = row
    pattern = PATTERNS[pattern_name]

    def make():
        return cls(*args)

    cols = spiked(kind, pattern)
    out = as_rows(make().batch(*cols))
    last = AT + max(off for off, _ in pattern)
    assert last + after < N
    late = [i for i in range(last + after, N) if not all(map(math.isfinite, out[i]))]
    assert late == []
    if hasattr(cls, "batch_fast"):
        fast = as_rows(make().batch_fast(*cols))
        assert [i for i in range(last + after, N) if not all(map(math.isfinite, fast[i]))] == []
    # The same doubles as repeated update, through the spike and the recovery.
    obj = make()
    for i, row in enumerate(out):
        r = step(obj, kind, cols, i)
        r = (math.nan,) * len(row) if r is None else (r if isinstance(r, tuple) else (r,))
        assert list(map(bits, r)) == list(map(bits, row)), i


# A price above zero far from the others (5e-324, 1e-300, 1e300 among prices
# about 100) has a finite log return, ln(100 / 5e-324) being about 749: the
# models' variance takes its square and decays it by lambda (or beta) at each
# step, as exact arithmetic does, where an infinite return (the log of the
# rounded quotient) kept the variance infinite for good. By row 2999 every
# route reads the clean input's value again.
PRICES_B = [100.0, 101.0, 100.5, 102.0, 101.0, 100.0, 99.5, 100.25, 101.5, 100.75]
MODELS = [(q.EwmaVolatility, ()), (q.EwmaVolatility, (0.5,)), (q.Garch11, ()), (q.Garch11, (1e-4, 0.3, 0.5))]


@pytest.mark.parametrize("bad", (5e-324, 1e-300, 1e300))
@pytest.mark.parametrize("cls, args", MODELS, ids=lambda v: getattr(v, "__name__", repr(v)))
def test_models_forget_a_print_far_from_the_prices(cls, args, bad):
    xs = PRICES_B * 300
    clean = cls(*args).batch(xs)[-1]
    xs[20] = bad
    obj = cls(*args)
    got = [obj.update(x) for x in xs]
    assert all(math.isfinite(v) for v in got[1:])
    assert abs(got[-1] - clean) <= 1e-6
    for route in ("batch", "batch_fast"):
        assert list(map(bits, getattr(cls(*args), route)(xs))) == list(map(bits, [math.nan] + got[1:]))
