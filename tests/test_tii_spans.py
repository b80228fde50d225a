"""TII's batch through long stretches of ordinary prices, which it carries
without the average's guard test, and across their edges: a huge print, a
not-a-number, a flat stretch whose average misses its price by an ulp, and
repeated prices that never make a window flat. Every route (batch whole or
split anywhere, batch_fast) equals repeated update bit for bit; a window flat
throughout reads 50; once the print has left both windows (and the average's
re-summation has passed), the index is a fresh object's on that window."""

import math
import random

import pytest

import quorix as q
from contract import same

SPIKE_AT, NAN_AT, FLAT_FROM, FLAT_ROWS = 3000, 4500, 6000, 700
CUTS = (1, 2049, 3001, 4100, 4501, 6350, 8000)


def prices():
    r = random.Random(11)
    out, v = [], 100.0
    for i in range(9000):
        if i == FLAT_FROM:
            v = 100.42
        if FLAT_FROM <= i < FLAT_FROM + FLAT_ROWS or (i > FLAT_FROM and i % 50 == 0):
            out.append(v)  # flat, then a price repeated now and then
            continue
        v *= math.exp(r.gauss(0.0, 0.002))
        out.append(v)
    out[SPIKE_AT] = 1e15
    out[NAN_AT] = math.nan
    return out


def pieces(obj, xs, cuts):
    got = []
    for a, b in zip((0,) + cuts, cuts + (len(xs),)):
        got.extend(obj.batch(xs[a:b]))
    return got


@pytest.mark.parametrize("args", [(5, 3), (60, 30), (5, 200), (300, 20), (2500, 10)])
def test_batch_routes_equal_update_through_spans(args):
    xs = prices()
    ref = q.TII(*args)
    want = [ref.update(x) for x in xs]
    routes = {
        "batch": list(q.TII(*args).batch(xs)),
        "split": pieces(q.TII(*args), xs, CUTS),
        "batch_fast": list(q.TII(*args).batch_fast(xs)),
    }
    for name, got in routes.items():
        bad = [i for i, (u, b) in enumerate(zip(want, got)) if not same(math.nan if u is None else u, b)]
        assert len(got) == len(xs) and not bad, (name, bad[:5])

    p, dp = args
    warm = p + dp - 1
    for i in range(FLAT_FROM + warm - 1, FLAT_FROM + FLAT_ROWS):
        assert want[i] == 50.0, (i, want[i])
    # After the print has left, before the NaN's row.
    for i in range(SPIKE_AT + warm + 16 * p, NAN_AT, 7):
        fresh = q.TII(*args)
        v = [fresh.update(x) for x in xs[i + 1 - warm: i + 1]][-1]
        assert 0.0 <= want[i] <= 100.0 and math.isclose(want[i], v, rel_tol=1e-9, abs_tol=1e-9), (i, want[i], v)
