"""Runs the streaming contract over every class listed in contract_rows/."""

import importlib
import math
import os
import pkgutil

import pytest

import contract_rows
from contract import (
    batch_matches_updates,
    close_rows,
    default_repr,
    inputs,
    magnitude,
    rows_equal,
    run_batch,
    same,
    update_rows,
)


UNLOADED = []


def _rows():
    rows = []
    for mod in pkgutil.iter_modules(contract_rows.__path__):
        try:
            m = importlib.import_module(f"contract_rows.{mod.name}")
        except AttributeError as e:  # a class missing from a partial development build
            UNLOADED.append(f"{mod.name}: {e}")
            continue
        rows.extend(m.ROWS)
    return rows


ROWS = _rows()


@pytest.mark.skipif(os.environ.get("QX_PARTIAL_BUILD") == "1", reason="partial development build")
def test_every_row_table_loads():
    assert UNLOADED == []
IDS = [r.id for r in ROWS]


@pytest.fixture(params=ROWS, ids=IDS)
def row(request):
    return request.param


def test_batch_equals_updates_and_continues(row):
    xs = inputs(row)
    a, b = row.make(), row.make()
    u = update_rows(a, xs)
    batch_matches_updates(run_batch(row, b, xs), u)
    # Both objects are left in the same state.
    more = inputs(row, 30, seed=99)
    assert all(same(x, y) for x, y in zip(update_rows(a, more), update_rows(b, more)))


def test_split_batch_equals_whole(row):
    xs = inputs(row)
    whole = run_batch(row, row.make(), xs)
    for k in (0, 1, row.n // 3, row.n - 1):
        obj = row.make()
        rows_equal(run_batch(row, obj, xs[:k]) + run_batch(row, obj, xs[k:]), whole)


def test_reset_replays(row):
    xs = inputs(row)
    obj = row.make()
    first = run_batch(row, obj, xs)
    assert obj.reset() is None
    if hasattr(obj, "is_ready"):
        assert obj.is_ready() is False
    if "value" in dir(type(obj)):
        assert obj.value is None
    rows_equal(run_batch(row, obj, xs), first)


def test_bad_input_leaves_state_untouched(row):
    xs = inputs(row, 60)
    a, b = row.make(), row.make()
    update_rows(a, xs[:30])
    update_rows(b, xs[:30])
    if row.kind == "scalar":
        for bad in (math.nan, math.inf, -math.inf):
            assert a.update(bad) is None
        mixed = list(xs)
        mixed[5] = math.nan
        mixed[9] = math.inf
        out = run_batch(row, row.make(), mixed)
        for i in (5, 9):
            r = out[i]
            assert all(math.isnan(v) for v in ((r,) if isinstance(r, float) else r))
    else:
        o, h, lo, c, v, ts = xs[30]
        with pytest.raises(ValueError, match="^invalid candle: high must be >= low$"):
            a.update((o, lo - 1.0, h + 1.0, c, v, ts))
        with pytest.raises(TypeError):
            a.update([o, h, lo, c, v, ts])
    assert all(same(x, y) for x, y in zip(update_rows(a, xs[30:]), update_rows(b, xs[30:])))


def test_batch_empty_input(row):
    obj = row.make()
    xs = inputs(row, 20)
    update_rows(obj, xs[:10])
    empty = run_batch(row, obj, [])
    assert empty == []
    twin = row.make()
    update_rows(twin, xs[:10])
    assert all(same(x, y) for x, y in zip(update_rows(obj, xs[10:]), update_rows(twin, xs[10:])))


def test_fast_batch_agrees(row):
    if row.fast is None:
        assert not hasattr(row.make(), "batch_fast")
        return
    xs = inputs(row)
    exact_obj, fast_obj = row.make(), row.make()
    exact = run_batch(row, exact_obj, xs)
    fast = run_batch(row, fast_obj, xs, "batch_fast")
    atol = row.tol * magnitude(xs)
    if row.fast == "exact":
        rows_equal(fast, exact)
    else:
        close_rows(fast, exact, atol)
    # The stream continues from the state the fast path leaves.
    more = inputs(row, 40, seed=5)
    ue, uf = update_rows(exact_obj, more), update_rows(fast_obj, more)
    close_rows([math.nan if x is None else x for x in uf], [math.nan if x is None else x for x in ue], atol)
    # A warmed object takes the exact path.
    warm_a, warm_b = row.make(), row.make()
    update_rows(warm_a, xs[:1])
    update_rows(warm_b, xs[:1])
    rows_equal(run_batch(row, warm_a, xs[1:], "batch_fast"), run_batch(row, warm_b, xs[1:]))


def test_surface(row):
    obj = row.make()
    if row.repr is None:
        assert repr(obj).startswith(default_repr(obj))
    else:
        assert repr(obj) == row.repr
    if row.name is not None:
        assert obj.name() == row.name
    assert type(obj).__module__ == "quorix._quorix"
    if row.warmup is not None:
        assert obj.warmup_period() == row.warmup
        ready_after = row.ready_after or row.warmup
        xs = inputs(row, max(ready_after, row.warmup) + 5)
        outs = []
        for i, x in enumerate(xs):
            assert obj.is_ready() is (i >= ready_after)
            outs.append(obj.update(x))
        if row.first_value:
            first = next(i for i, v in enumerate(outs) if v is not None)
            assert first == row.warmup - 1


def test_constructor_errors(row):
    for args, exc, msg in row.errors:
        with pytest.raises(exc) as info:
            row.cls(*args)
        assert str(info.value) == msg
