"""Runs the streaming contract over every class listed in contract_rows/."""

import importlib
import inspect
import math
import os
import pkgutil

import pytest

import contract_rows
from contract import (
    ANY,
    as_rows,
    assert_rows,
    blank,
    CandleInput,
    candles,
    column_data,
    construct,
    default_repr,
    inputs,
    magnitude,
    prices,
    FIELDS,
    builder_update,
    run_batch,
    same,
    update_rows,
    flat_row,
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
SURFACE_ROWS = [r for r in ROWS if r.signature is not None]
GETTER_ROWS = [r for r in ROWS if r.getters is not None]
CANDLE_ROWS = [r for r in ROWS if isinstance(r.input, CandleInput)]
MULTI_SERIES_ROWS = [r for r in ROWS if len(r.input.batch_params(r)) > 1]
REFUSING_ROWS = [r for r in ROWS if r.input.refuses_bad_rows]
KERNEL_ROWS = [r for r in ROWS if r.fast == "kernel" and r.input.kernel_cases([], []) is not None]


@pytest.mark.skipif(os.environ.get("QX_PARTIAL_BUILD") == "1", reason="partial development build")
def test_every_row_table_loads():
    assert UNLOADED == []


def test_every_class_has_one_surface_row():
    classes = {r.cls for r in ROWS}
    surfaced = [r.cls for r in SURFACE_ROWS]
    assert sorted(c.__name__ for c in classes - set(surfaced)) == []
    assert len(surfaced) == len(set(surfaced))


def _params(rows):
    return pytest.mark.parametrize("row", rows, ids=[r.id for r in rows])


@pytest.fixture(params=ROWS, ids=[r.id for r in ROWS])
def row(request):
    return request.param


def _batch(row, obj, xs, method="batch"):
    """The raw batch result (array or Matrix)."""
    return getattr(obj, method)(*column_data(row, xs))


def _updates(row, obj, xs):
    return update_rows(obj, xs, row)


def _same_stream(row, a, b, xs):
    assert_rows(_updates(row, a, xs), _updates(row, b, xs))


# ---------------------------------------------------------------- streaming


def test_batch_equals_updates_and_continues(row):
    xs = inputs(row)
    a, b = row.make(), row.make()
    u = _updates(row, a, xs)
    assert_rows(_batch(row, b, xs), u)
    # Both objects are left in the same state.
    _same_stream(row, a, b, inputs(row, 30, seed=99))


def test_split_batch_equals_whole(row):
    xs = inputs(row)
    whole = run_batch(row, row.make(), xs)
    for k in (0, 1, row.n // 3, row.n - 1):
        obj = row.make()
        assert_rows(run_batch(row, obj, xs[:k]) + run_batch(row, obj, xs[k:]), whole)


def test_reset_replays(row):
    xs = inputs(row)
    obj = row.make()
    first = run_batch(row, obj, xs)
    assert obj.reset() is None
    if not row.builder:
        assert obj.is_ready() is False
    if "value" in dir(type(obj)):
        assert obj.value is None
    assert_rows(run_batch(row, obj, xs), first)


def test_bad_input_leaves_state_untouched(row):
    xs = inputs(row, 60)
    a, b = row.make(), row.make()
    _updates(row, a, xs[:30])
    _updates(row, b, xs[:30])
    if row.builder:
        # A builder raises on bad input instead of skipping it.
        finite = "^invalid candle: open, high, low, close must all be finite$"
        for bad in (math.nan, math.inf, -math.inf):
            x = bad if row.kind == "scalar" else (xs[30][0], xs[30][1], xs[30][2], bad, xs[30][4], 0)
            with pytest.raises(ValueError, match=finite):
                builder_update(row, a, x)
        if row.kind == "candle":
            o, h, lo, c, v, ts = xs[30]
            with pytest.raises(ValueError, match="^invalid candle: high must be >= low$"):
                builder_update(row, a, (o, lo - 1.0, h + 1.0, c, v, ts))
        with pytest.raises(TypeError):
            a.update()
        mixed = list(xs)
        mixed[5] = math.nan if row.kind == "scalar" else (xs[5][0], math.nan) + xs[5][2:]
        with pytest.raises(ValueError, match=finite):
            run_batch(row, row.make(), mixed)
        mixed = None
    else:
        for args, outcome in row.input.bad_updates(row, xs[30]):
            if outcome is None:
                assert a.update(*args) is None
            else:
                with pytest.raises(outcome[0], match=outcome[1]):
                    a.update(*args)
        mixed = row.input.with_bad_rows(xs, (5, 9))
    if mixed is not None:
        out = run_batch(row, row.make(), mixed)
        for i in (5, 9):
            r = out[i]
            assert all(math.isnan(v) for v in ((r,) if isinstance(r, float) else r))
    _same_stream(row, a, b, xs[30:])


@_params(REFUSING_ROWS)
def test_refused_row_ends_batch_after_earlier_rows(row):
    """A kind that refuses bad input: batch raises the refused row's error,
    returns nothing, and keeps the rows before it applied."""
    xs = inputs(row, 20)
    cases = row.input.refused_rows(row, xs[10])
    assert cases
    for bad, exc, message in cases:
        obj, twin = row.make(), row.make()
        with pytest.raises(exc) as info:
            obj.batch(*column_data(row, xs[:10] + [bad] + xs[11:]))
        assert str(info.value) == message, bad
        _updates(row, twin, xs[:10])
        _same_stream(row, obj, twin, xs[10:])


def test_batch_empty_input(row):
    obj = row.make()
    xs = inputs(row, 20)
    _updates(row, obj, xs[:10])
    assert run_batch(row, obj, []) == []
    twin = row.make()
    _updates(row, twin, xs[:10])
    _same_stream(row, obj, twin, xs[10:])


def test_output_shapes(row):
    xs = inputs(row, max(60, (row.warmup or 0) + 20, (row.ready_after or 0) + 20))
    obj = row.make()
    outs = [o for o in _updates(row, obj, xs) if o is not None]
    assert outs, "no value"
    if row.builder:
        # Bars as tuples of floats and ints; batch has one row per bar.
        assert all(type(o) is tuple and len(o) == row.outputs for o in outs)
        assert all(type(v) in (float, int) for o in outs for v in o)
        for res, n in ((_batch(row, row.make(), xs), len(outs)), (_batch(row, row.make(), []), 0)):
            assert type(res).__name__ == "Matrix" and res.shape == (n, row.outputs)
        return
    for method in ("batch", "batch_fast") if row.fast else ("batch",):
        full, empty = _batch(row, row.make(), xs, method), _batch(row, row.make(), [], method)
        if row.wide is not None:
            raw = [o for o in (obj.update(*row.input.update_args(x)) for x in xs[:5]) if o is not None]
            want = (row.wide + 1) if row.wide else None
            for o in raw:
                arr = o if want is None else o[-1]
                assert want is None or (type(o) is tuple and len(o) == want)
                assert type(arr).__name__ == "array" and arr.typecode == "d" and len(arr) == row.outputs - row.wide
            for res, n in ((full, len(xs)), (empty, 0)):
                assert type(res).__name__ == "Matrix" and res.shape == (n, row.outputs) and len(res) == n
        elif row.update_type.__name__ == "Matrix":  # a whole table per input: batch gives a list of them
            assert all(type(o) is row.update_type for o in outs)
            assert type(full) is list and len(full) == len(xs) and empty == []
        elif row.outputs == 1:
            assert all(type(o) is row.update_type for o in outs)
            for res, n in ((full, len(xs)), (empty, 0)):
                assert type(res).__name__ == "array" and res.typecode == "d" and len(res) == n
        else:
            assert all(type(o) is tuple and len(o) == row.outputs for o in outs)
            for res, n in ((full, len(xs)), (empty, 0)):
                assert type(res).__name__ == "Matrix" and res.shape == (n, row.outputs) and len(res) == n


def test_fast_batch_agrees(row):
    if row.fast is None:
        assert not hasattr(row.make(), "batch_fast")
        return
    xs = inputs(row)
    exact_obj, fast_obj = row.make(), row.make()
    exact = run_batch(row, exact_obj, xs)
    fast = run_batch(row, fast_obj, xs, "batch_fast")
    atol = row.tol * magnitude(xs)
    assert_rows(fast, exact, None if row.fast == "exact" else atol)
    # The stream continues from the state the fast path leaves.
    more = inputs(row, 40, seed=5)
    ue, uf = _updates(row, exact_obj, more), _updates(row, fast_obj, more)
    assert_rows([math.nan if x is None else x for x in uf], [math.nan if x is None else x for x in ue], atol)
    # A warmed object takes the exact path.
    warm_a, warm_b = row.make(), row.make()
    _updates(row, warm_a, xs[:1])
    _updates(row, warm_b, xs[:1])
    assert_rows(run_batch(row, warm_a, xs[1:], "batch_fast"), run_batch(row, warm_b, xs[1:]))
    holes = row.input.with_bad_rows(xs, (7, row.n // 4))
    if row.fast == "exact" and holes is not None:
        assert_rows(run_batch(row, row.make(), holes, "batch_fast"), run_batch(row, row.make(), holes))


@_params(KERNEL_ROWS)
def test_kernel_falls_back_to_exact(row):
    """A vector kernel runs only on a fresh object, over at least a warm-up of
    values, all finite and within 1e100 in magnitude; otherwise batch_fast is
    batch, bit for bit, and leaves the same state."""
    assert row.warmup is not None, "a kernel row states its warm-up"
    xs = prices(1000, seed=8)
    other = prices(1000, seed=10)
    cases = {
        "short": xs[: row.warmup - 1],
        "nan": xs[:600] + [math.nan] + xs[601:],
        "inf-first": [math.inf] + xs[:100],
        "above-limit": xs[:700] + [1.0000000000000002e100] + xs[701:],
        "above-limit-first": [-1e100 * 1.0000001] + xs[:100],
    }
    more = inputs(row, 40, seed=9)
    for series in cases.values():
        for data in row.input.kernel_cases(series, other):
            a, b = row.make(), row.make()
            assert_rows(run_batch(row, a, data, "batch_fast"), run_batch(row, b, data))
            _same_stream(row, a, b, more)
    # 1e100 itself is within the limit: the kernel runs, with no value in the
    # warm-up rows and a finite value wherever the exact path has one.
    (edge, *_) = row.input.kernel_cases([1e100, -1e100] * 20 + xs[:200], [1e100, 3.0, -1e100] * 80)
    fast, exact = run_batch(row, row.make(), edge, "batch_fast"), run_batch(row, row.make(), edge)
    w = row.warmup - 1
    assert all(blank(r) for r in fast[:w]) and all(blank(r) for r in exact[:w])

    def finite(r):
        return [math.isfinite(v) for v in ((r,) if isinstance(r, float) else r)]

    assert [finite(r) for r in fast[w:]] == [finite(r) for r in exact[w:]]


def test_surface(row):
    obj = row.make()
    if row.repr is None:
        assert repr(obj).startswith(default_repr(obj))
    else:
        assert repr(obj) == row.repr
    assert obj.name() == (row.class_name if row.name is None else row.name)
    assert type(obj).__module__ == "quorix._quorix"
    if row.builder:
        assert not hasattr(obj, "is_ready") and not hasattr(obj, "warmup_period")
    if row.warmup is not None:
        assert obj.warmup_period() == row.warmup
        ready_after = row.ready_after or row.warmup
        xs = inputs(row, max(ready_after, row.warmup) + 5)
        outs = []
        for i, x in enumerate(xs):
            assert obj.is_ready() is (i >= ready_after)
            outs.append(obj.update(*row.input.update_args(x)))
        if row.first_value:
            first = next(i for i, v in enumerate(outs) if v is not None)
            assert first == row.warmup - 1


# ---------------------------------------------------------------- construction


def test_constructor_errors(row):
    for case in row.errors:
        args, exc, msg = case[:3]
        with pytest.raises(exc) as info:
            construct(row.cls, args)
        assert type(info.value) is exc, case
        if msg is not None:
            assert str(info.value) == msg, case
        if len(case) > 3:
            assert getattr(info.value, "__notes__", None) == [f"while processing '{case[3]}'"], case


def test_accepted_arguments(row):
    for args, warmup in row.accepted:
        obj = construct(row.cls, args)
        if warmup is not None:
            assert obj.warmup_period() == warmup, args


# ---------------------------------------------------------------- class surface (one row per class)


def _descriptor_kind(cls, name):
    kind = type(cls.__dict__[name]).__name__
    return "getter" if kind in ("getset_descriptor", "member_descriptor") else "method"


def _public(cls, kind):
    return {n for n in cls.__dict__ if not n.startswith("_") and _descriptor_kind(cls, n) == kind}


def _explicit_arguments(row):
    """Every constructor parameter by name: the row's arguments, then the defaults."""
    params = list(inspect.signature(row.cls).parameters.values())
    explicit = dict(zip([p.name for p in params], row.args))
    explicit.update(row.kwargs)
    for p in params:
        if p.name not in explicit:
            assert p.default is not inspect.Parameter.empty, f"{p.name} has no default and no value in the row"
            explicit[p.name] = p.default
    return params, explicit


def _getter_values(obj):
    return {n: getattr(obj, n) for n in _public(type(obj), "getter")}


def _same_value(a, b):
    if isinstance(a, tuple) and isinstance(b, tuple):
        return len(a) == len(b) and all(_same_value(x, y) for x, y in zip(a, b))
    if type(a) is not type(b):
        return False
    return same(a, b) if isinstance(a, float) else a == b


def _as_read(text):
    """A text signature as inspect reads it: defaults as Python values (PSAR's "0.20" reads as 0.2)."""
    return str(inspect.signature(eval(f"lambda {text[1:-1]}: None")))


@_params(SURFACE_ROWS)
def test_class_signature_methods_and_docs(row):
    cls = row.cls
    assert cls.__text_signature__ == row.signature
    assert str(inspect.signature(cls)) == _as_read(row.signature)
    assert not (cls.__doc__ or "").startswith(cls.__name__ + "(")  # the signature head is not left in the doc
    methods = {**row.standard_methods(), **row.methods}
    assert _public(cls, "method") == set(methods)
    for name, sig in methods.items():
        assert getattr(cls, name).__text_signature__ == sig, name
        assert (getattr(cls, name).__doc__ or None) == row.docs.get(name), name
    assert set(row.docs) <= set(methods)


@_params(SURFACE_ROWS)
def test_keywords_and_written_out_defaults(row):
    params, explicit = _explicit_arguments(row)
    want = row.make()
    xs = inputs(row, 80)
    u = _updates(row, want, xs)
    for obj in (row.cls(**explicit), row.cls(*[explicit[p.name] for p in params])):
        if row.repr is not None:
            assert repr(obj) == repr(want)
        if not row.builder:
            assert obj.warmup_period() == want.warmup_period()
        got, ref = _getter_values(obj), _getter_values(row.make())
        assert set(got) == set(ref) and all(_same_value(got[k], ref[k]) for k in got)
        assert_rows(_updates(row, obj, xs), u)


@_params(SURFACE_ROWS)
def test_argument_matching_texts(row):
    params, explicit = _explicit_arguments(row)
    name, k = row.class_name, len(params)
    required = [p.name for p in params if p.default is inspect.Parameter.empty]
    values = [explicit[p.name] for p in params]
    cases = [
        (lambda: row.cls(**explicit, bogus=1), f"{name}.__new__() got an unexpected keyword argument 'bogus'"),
    ]
    if k:
        takes = f"{k}" if len(required) == k else f"from {len(required)} to {k}"
        cases += [
            (lambda: row.cls(*values, values[0]),
             f"{name}.__new__() takes {takes} positional arguments but {k + 1} were given"),
            (lambda: row.cls(values[0], **{params[0].name: values[0]}),
             f"{name}.__new__() got multiple values for argument '{params[0].name}'"),
        ]
    if len(required) == 1:
        cases.append((lambda: row.cls(), f"{name}.__new__() missing 1 required positional argument: '{required[0]}'"))
    for call, text in cases:
        with pytest.raises(TypeError) as info:
            call()
        assert str(info.value) == text


@_params(SURFACE_ROWS)
def test_methods_take_keywords(row):
    methods = {**row.standard_methods(), **row.methods}

    def names(method):
        return [p.strip() for p in methods[method].strip("()").split(",")][1:]

    xs = inputs(row, 60)
    a, b = row.make(), row.make()
    if row.builder:
        if row.kind == "candle":
            def by_name(x):
                return a.update(**{c: x[FIELDS[c]] for c in names("update")})
        else:
            def by_name(x):
                return a.update(close=x)
        assert_rows([bar for x in xs[:30] for bar in by_name(x)], _updates(row, b, xs[:30]))
    else:
        args = names("update")
        by_name = [a.update(**dict(zip(args, row.input.update_args(x)))) for x in xs[:30]]
        if row.wide is not None:
            by_name = [flat_row(o) for o in by_name]
        assert_rows(by_name, _updates(row, b, xs[:30]))
    for method in ("batch", "batch_fast") if row.fast else ("batch",):
        cols = column_data(row, xs)
        kw = dict(zip(names(method), cols))
        assert_rows(getattr(row.make(), method)(**kw), getattr(row.make(), method)(*cols))
        # An argument that does not convert names itself, and changes nothing.
        for j, col in enumerate(names(method)):
            obj = row.make()
            bad = [list(c) for c in cols]
            bad[j][5] = "x"
            with pytest.raises(TypeError) as info:
                getattr(obj, method)(*bad)
            assert info.value.__notes__ == [f"while processing '{col}'"]
            _same_stream(row, obj, row.make(), xs)
    if row.builder:
        args = names("update")
        for j, arg in enumerate(args):
            bad = [1.0] * len(args)
            bad[j] = "x"
            with pytest.raises(TypeError) as info:
                a.update(*bad)
            assert info.value.__notes__ == [f"while processing '{arg}'"]
    else:
        for bad, name in row.input.unconvertible_updates(row):
            with pytest.raises(TypeError) as info:
                a.update(*bad)
            assert info.value.__notes__ == [f"while processing '{name}'"]


# ---------------------------------------------------------------- getters


@_params(GETTER_ROWS)
def test_getters(row):
    obj = row.make()
    assert _public(type(obj), "getter") == set(row.getters)
    fixed = {k: v for k, v in row.getters.items() if v is not ANY}
    for name, want in fixed.items():
        assert _same_value(getattr(obj, name), want), (name, getattr(obj, name), want)
    for name in row.getters:
        with pytest.raises(AttributeError):
            setattr(obj, name, getattr(obj, name))
    xs = inputs(row, 120)
    if not row.builder:
        xs = row.input.with_bad_rows(xs, (40,)) or xs
    if "value" in row.getters:
        # The last value given, kept through a non-finite input.
        last = None
        for x in xs:
            out = obj.update(*row.input.update_args(x))
            last = last if out is None else out
            assert same(obj.value, last)
        fresh = row.make()
        rows = [r for r in as_rows(_batch(row, fresh, xs)) if not math.isnan(r if isinstance(r, float) else r[0])]
        assert same(fresh.value, rows[-1])
    else:
        _updates(row, obj, xs)
    obj.reset()
    for name, want in fixed.items():
        assert _same_value(getattr(obj, name), want), name


# ---------------------------------------------------------------- candle column batches


@_params(MULTI_SERIES_ROWS)
def test_unequal_columns_raise_before_any_row(row):
    xs = inputs(row, 4)
    cols = column_data(row, xs)
    cols = [c[:3] if i != 1 else c for i, c in enumerate(cols)]
    for method in ("batch", "batch_fast") if row.fast else ("batch",):
        obj = row.make()
        with pytest.raises(ValueError) as info:
            getattr(obj, method)(*cols)
        assert str(info.value) == row.unequal_columns_message()
        if not row.builder:
            assert not obj.is_ready()
        _same_stream(row, obj, row.make(), inputs(row, 60, seed=3))


FINITE = "open, high, low, close must all be finite"
BAD_CELLS = [
    # (column, value or function of the row's candle, message, columns it needs)
    ("high", math.nan, FINITE, ()),
    ("low", math.inf, FINITE, ()),
    ("close", math.nan, FINITE, ()),
    ("close", math.inf, FINITE, ()),
    ("low", 500.0, "high must be >= low", ("high",)),
    ("close", lambda c: c[1] + 1.0, "high must be >= open and >= close", ("high", "low")),
    ("close", lambda c: c[2] - 1.0, "low must be <= open and <= close", ("high", "low")),
    ("volume", -1.0, "volume must be non-negative", ()),
    ("volume", math.nan, "volume must be finite", ()),
    ("volume", math.inf, "volume must be finite", ()),
]


@_params(CANDLE_ROWS)
def test_bad_row_fails_after_the_earlier_rows(row):
    rows = candles(20, seed=5)
    tried = 0
    for column, value, message, needs in BAD_CELLS:
        if column not in row.columns or not all(n in row.columns for n in needs):
            continue
        tried += 1
        data = column_data(row, rows)
        j = row.columns.index(column)
        data[j][10] = value(rows[10]) if callable(value) else value
        obj = row.make()
        with pytest.raises(ValueError) as info:
            obj.batch(*data)
        twin = row.make()
        want = "invalid candle: " + message if row.column_error is None else row.column_error
        assert str(info.value) == want, (column, value)
        if row.column_error is None and not row.applies_none:  # the rows before the bad one were applied
            _updates(row, twin, rows[:10])
            _same_stream(row, obj, twin, rows[10:])
        else:  # nothing was applied
            _same_stream(row, obj, twin, rows)
    assert tried >= 1
