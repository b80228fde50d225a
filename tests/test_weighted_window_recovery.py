"""The weighted moving average's window after a huge print: WMA and every
class built on its window (HMA, Coppock, MACDEXT's weighted legs).

The window carries its plain and weighted sums from row to row and takes them
again every 16 laps. While a print a quadrillion times the prices is in the
window, every other term is rounded to its precision; once it has left, the
carried sums would keep a residue of about print * 2^-53 until the next lap
that re-sums, far above what the window then holds. From the row the print
has left, every route reads what a fresh object fed that window reads."""

import math
import struct

import pytest

import quorix as q
from contract import HUGE, batch_rows, update_rows, walk

N = 420
AT = 60  # the print; the rhythm's first re-summation after it is hundreds of rows on

# (class, arguments, window): the inputs a fresh object needs for the value.
CASES = [
    (q.WMA, (20,), 20),
    (q.WMA, (3,), 3),
    (q.WMA, (2,), 2),
    (q.HMA, (16,), 19),
    (q.HMA, (4,), 5),
    (q.HMA, (3,), 4),
    (q.Coppock, (), 24),
    (q.Coppock, (5, 10, 3), 13),
    (q.MACDEXT, (5, 2, 12, 2, 4, 2), 15),
]


def printed(sign=1.0, at=AT, n=N):
    """A walk at 100.42 with one bad print."""
    xs = walk(n, seed=17, start=100.42, step=0.5, places=2)
    xs[at] = sign * HUGE
    return xs


def cells(v):
    if v is None:
        return None
    return (float(v),) if isinstance(v, (int, float)) else tuple(float(c) for c in v)


def by_route(cls, args, xs):
    routes = {"update": update_rows(cls(*args), xs), "batch": batch_rows(cls(*args).batch(xs))}
    if hasattr(cls, "batch_fast"):
        routes["batch_fast"] = batch_rows(cls(*args).batch_fast(xs))
    return {name: [cells(v) for v in rows] for name, rows in routes.items()}


@pytest.mark.parametrize("sign", [1.0, -1.0])
@pytest.mark.parametrize("cls, args, window", CASES, ids=[f"{c.__name__}{a}" for c, a, _ in CASES])
def test_every_route_reads_a_fresh_window_once_the_print_has_left(cls, args, window, sign):
    xs = printed(sign)
    got = by_route(cls, args, xs)
    bad = []
    for i in range(AT + window, len(xs)):
        part = xs[i + 1 - window: i + 1]
        want = cells(update_rows(cls(*args), part)[-1])
        scale = max(1.0, max(abs(x) for x in part))
        for route, rows in got.items():
            ok = rows[i] is not None and all(abs(g - w) <= 1e-9 * max(scale, abs(w)) for g, w in zip(rows[i], want))
            if not ok:
                bad.append((route, i, rows[i], want))
    assert bad[:5] == []


@pytest.mark.parametrize("cls, args, window", CASES[:6], ids=[f"{c.__name__}{a}" for c, a, _ in CASES[:6]])
def test_batch_is_the_step_bit_for_bit_through_the_print(cls, args, window):
    # The print leaving re-sums the window in the step; the batch's own loop
    # does the same at the same row, also when that row ends a lap.
    for at in (AT, AT + window - 1, 16 * window - 1, 16 * window + window - 1):
        xs = printed(at=at, n=17 * window + 3 * window + 40)
        want = update_rows(cls(*args), xs)
        for cut in (0, at + window - 1, at + window):
            obj = cls(*args)
            rows = batch_rows(obj.batch(xs[:cut])) + batch_rows(obj.batch(xs[cut:]))
            assert [cells(v) for v in rows] == [cells(v) for v in want], (at, cut)


def _crash():
    # A fall from a plateau and a rise back: the de-lagged series overshoots
    # below zero after the fall.
    return [100.0] * 40 + [100.0 * 0.7 ** k for k in range(1, 40)] + [1.0] * 20 + [1.0 + k for k in range(60)]


def _prints_in_a_long_walk():
    # Far enough in that the batch has tested the blocks ahead of the ones it
    # runs: prints leaving at a block's first and last rows and amid one, and
    # a flat stretch after the last print.
    xs = walk(4000, seed=5, step=0.2, floor=50.0)
    for at in (1023, 1024, 1800, 2560):
        xs[at] = HUGE
    xs[2561:2661] = [100.0] * 100
    return xs


def _runs_near_zero():
    # A series crossing zero with runs of values near zero, one, two and forty
    # long: a lone small value after larger ones leaves the window undwarfed,
    # a run as long as the window does not.
    xs = [40.0 * math.sin(k / 9.0) for k in range(3000)]
    for start, length in ((500, 1), (900, 2), (1300, 40), (2200, 1), (2203, 2)):
        xs[start:start + length] = [1e-9 * (1 + k % 3) for k in range(length)]
    return xs


def _overflowing_sums():
    # Values whose sums overflow while none dwarfs the others, and zeros among
    # them, at which the step takes the non-finite sums again.
    xs = walk(3000, seed=9)
    xs[1000:1400] = [0.0 if k % 13 == 0 else (-1.0) ** k * 1e307 * (1 + k % 5) for k in range(400)]
    return xs


SERIES = {
    "crash": _crash,
    "both signs": lambda: [50.0 * math.sin(k / 7.0) for k in range(700)],
    "zeros and subnormals": lambda: [0.0 if k % 37 == 0 else 5e-324 if k % 53 == 0 else 100.0 + k % 11
                                     for k in range(700)],
    "a NaN and an infinity": lambda: [math.nan if k == 300 else math.inf if k == 420 else 100.0 + k % 13
                                      for k in range(700)],
    # Long enough for blocks taken row by row after a NaN, then whole again.
    "a NaN in a long walk": lambda: [math.nan if k == 100 else x for k, x in enumerate(walk(24000, seed=3))],
    "prints in a long walk": _prints_in_a_long_walk,
    "runs near zero": _runs_near_zero,
    "overflowing sums": _overflowing_sums,
}


def exact(v):
    # A row's doubles as bits, a NaN as no value (batch reads NaN as None).
    if v is None or (isinstance(v, float) and math.isnan(v)):
        return None
    return struct.pack("<d", v) if isinstance(v, float) else tuple(exact(c) for c in v)


@pytest.mark.parametrize("kind", SERIES)
@pytest.mark.parametrize("cls, args", [(q.WMA, (20,)), (q.WMA, (5,)), (q.WMA, (2,)), (q.HMA, (16,)), (q.HMA, (3,))],
                         ids=["WMA20", "WMA5", "WMA2", "HMA16", "HMA3"])
def test_batch_is_the_step_bit_for_bit_on_awkward_series(cls, args, kind):
    # Series whose blocks the batch cannot take without the tests: it takes
    # them again row by row, from where the windows stood.
    xs = SERIES[kind]()
    want = update_rows(cls(*args), xs)
    for cut in (0, 137):
        obj = cls(*args)
        rows = batch_rows(obj.batch(xs[:cut])) + batch_rows(obj.batch(xs[cut:]))
        assert [exact(v) for v in rows] == [exact(v) for v in want], cut


def test_a_print_at_either_end_of_a_fast_batch():
    # A print in the first window leaves as the kernel's first lap runs; one in
    # the last row never leaves and disturbs no row before it.
    xs = printed(at=0, n=300)
    xs[-1] = HUGE
    for cls, args, window in CASES[:6]:
        fast = batch_rows(cls(*args).batch_fast(xs))
        for i in (window, window + 1, len(xs) - 2):
            want = update_rows(cls(*args), xs[i + 1 - window: i + 1])[-1]
            assert abs(fast[i] - want) <= 1e-9 * max(1.0, abs(want)), (cls, i)
        assert math.isfinite(fast[-1])
