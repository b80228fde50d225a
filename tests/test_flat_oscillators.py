"""Oscillators over a flat series, and CCI after a huge typical price.

The mean of n copies of a price without an exact binary form (100.42, 49.9),
summed and divided, may miss the price by an ulp; so may a recursive filter's
step at rest ((x * g) + (x * (1 - g))). A deviation from such a mean, or a
comparison with it, then turns that ulp into an answer: `CCI` read -66.67 or
+66.67 over identical candles, `TII` 0 or 100, `LaguerreRSI(0.8)` 100 at its
second row, `ModifiedMaStop` reversed to -1 on a flat series at 12345.67 and
`TtmSqueeze` saw no squeeze at 49.9. Every route reads the answer exact
arithmetic gives, the one it reads at 64.0, whose sums are exact.

`CCI`'s running sum also kept the rounding residue of a huge typical price
until its next re-summation: once the price had left the window, CCI(20) read
126.67 where a fresh object fed the window reads 66.67.
"""

import math

import pytest

import quorix as q
from contract import HUGE, as_rows, batch_rows, candles, same, update_rows

LEVELS = (100.42, 49.9, 12345.67, 0.07, 1000000.01, 0.1, 3.3, 64.0)
ROWS = 120


def flat_candles(level):
    return [(level, level, level, level, 1500.0, 0)] * ROWS


def hlc(xs):
    return [[x[k] for x in xs] for k in (1, 2, 3)]


# (label, factory, candle input, has batch_fast, the answer at `level`)
CASES = [
    ("CCI(20)", lambda: q.CCI(20), True, False, lambda level: 0.0),
    ("CCI(7)", lambda: q.CCI(7), True, False, lambda level: 0.0),
    ("StochasticCCI(5)", lambda: q.StochasticCCI(5), True, False, lambda level: 50.0),
    ("TII()", lambda: q.TII(), False, True, lambda level: 50.0),
    ("TII(5, 3)", lambda: q.TII(5, 3), False, True, lambda level: 50.0),
    ("LaguerreRSI(0.8)", lambda: q.LaguerreRSI(0.8), False, True, lambda level: 50.0),
    ("LaguerreRSI(0.1)", lambda: q.LaguerreRSI(0.1), False, True, lambda level: 50.0),
    ("ModifiedMaStop(14)", lambda: q.ModifiedMaStop(14), True, False, lambda level: (level, 1.0)),
    ("ModifiedMaStop(3)", lambda: q.ModifiedMaStop(3), True, False, lambda level: (level, 1.0)),
    ("TtmSqueeze()", lambda: q.TtmSqueeze(), True, False, lambda level: (1.0, 0.0)),
    ("TtmSqueeze(3, 1.0, 2.0)", lambda: q.TtmSqueeze(3, 1.0, 2.0), True, False, lambda level: (1.0, 0.0)),
]


def routes(make, candle, fast):
    """Every route's rows over xs, by name."""
    out = {"update": lambda xs: update_rows(make(), xs)}
    if candle:
        out["batch"] = lambda xs: as_rows(make().batch(*hlc(xs)))
    else:
        out["batch"] = lambda xs: as_rows(make().batch(xs))
        if fast:
            out["batch_fast"] = lambda xs: as_rows(make().batch_fast(xs))
    return out


def has_value(row):
    if row is None:
        return False
    cells = (row,) if isinstance(row, float) else tuple(row)
    return not all(c is None or math.isnan(c) for c in cells)


@pytest.mark.parametrize("level", LEVELS)
@pytest.mark.parametrize("label, make, candle, fast, answer", CASES, ids=[c[0] for c in CASES])
def test_flat_series_reads_the_exact_answer(label, make, candle, fast, answer, level):
    xs = flat_candles(level) if candle else [level] * ROWS
    want = answer(level)
    for route, run in routes(make, candle, fast).items():
        got = [r for r in run(xs) if has_value(r)]
        assert got, route
        bad = [(i, r) for i, r in enumerate(got) if not same(r, want)]
        assert bad[:3] == [], (route, want)


# (label, factory, candle input, has batch_fast, rows a flat stretch takes to fill the window, answer)
AFTER_A_WALK = [
    ("CCI(20)", lambda: q.CCI(20), True, False, 20, lambda level: 0.0),
    ("TII()", lambda: q.TII(), False, True, 89, lambda level: 50.0),
    ("TII(5, 3)", lambda: q.TII(5, 3), False, True, 7, lambda level: 50.0),
    ("TtmSqueeze()", lambda: q.TtmSqueeze(), True, False, 20, lambda level: (1.0, 0.0)),
]


@pytest.mark.parametrize("level", (100.42, 49.9, 12345.67))
@pytest.mark.parametrize("label, make, candle, fast, window, answer", AFTER_A_WALK, ids=[c[0] for c in AFTER_A_WALK])
def test_flat_stretch_after_a_walk_reads_the_exact_answer(label, make, candle, fast, window, answer, level):
    """A walk, then a flat stretch at the level: once the window holds only
    the stretch, every route reads the flat answer (batch split in the walk
    and in the stretch continues from the state)."""
    walk = [c[:4] for c in candles(300, seed=9)]
    scale = level / 100.0
    walk = [tuple(v * scale for v in c) + (1500.0, 0) for c in walk]
    xs = walk + flat_candles(level)[:150]
    if not candle:
        xs = [c[3] for c in xs]
    want = answer(level)
    for route, run in routes(make, candle, fast).items():
        got = run(xs)
        for i in range(len(walk) + window - 1, len(xs)):
            assert same(got[i], want), (route, i, got[i], want)
    if not candle:
        obj = make()
        got = [x for part in (xs[:150], xs[150:320], xs[320:]) for x in batch_rows(obj.batch(part))]
        assert all(same(a, b) for a, b in zip(got, update_rows(make(), xs)))


def spiked_candles(period):
    """A walk of candles with one candle at HUGE, and enough after it for the
    window to be clear of it for a while."""
    xs = candles(4 * period + 80, seed=5)
    at = period + 7
    xs[at] = (HUGE,) * 4 + xs[at][4:]
    return xs, at


@pytest.mark.parametrize("make, period, warmup", [
    (lambda: q.CCI(20), 20, 20),
    (lambda: q.CCI(7), 7, 7),
    (lambda: q.StochasticCCI(5), 5, 9),
], ids=["CCI(20)", "CCI(7)", "StochasticCCI(5)"])
def test_cci_reads_a_fresh_window_once_a_huge_price_has_left(make, period, warmup):
    """From the row whose window no longer holds the huge candle (for
    StochasticCCI: no CCI value it ranges over does), every route reads what a
    fresh object fed that window reads."""
    xs, at = spiked_candles(period)
    for route, run in routes(make, True, False).items():
        got = run(xs)
        for i in range(at + warmup, len(xs)):
            want = update_rows(make(), xs[i + 1 - warmup: i + 1])[-1]
            assert abs(got[i] - want) <= 1e-9 * max(1.0, abs(want)), (route, i, got[i], want)
