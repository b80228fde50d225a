"""The module frame: registration, type objects, argument matching, borrows,
argument notes, series readers and output arrays."""

import array
import gc
import math
import os
import subprocess
import sys
import textwrap
import warnings
import weakref

import pytest

import quorix as q
from quorix import _quorix

np = pytest.importorskip("numpy")


def notes(excinfo):
    return getattr(excinfo.value, "__notes__", [])


# ---------------------------------------------------------------- module and types


def test_module_names_in_catalogue_order():
    assert _quorix.__version__ == "2.0.0"
    assert _quorix.__all__[0] == "__version__"
    assert _quorix.__all__[1:3] == ["Matrix", "SMA"]
    assert len(set(_quorix.__all__)) == len(_quorix.__all__)
    for name in _quorix.__all__[1:]:
        assert getattr(_quorix, name).__module__ == "quorix._quorix"
    if "BinanceFeed" in _quorix.__all__:
        i = _quorix.__all__.index("BinanceFeed")
        assert _quorix.__all__[i + 1] == "fetch_binance_klines"


def test_type_objects():
    assert q.SMA.__module__ == "quorix._quorix" and q.SMA.__name__ == "SMA"
    assert q.SMA.__qualname__ == "SMA"
    with pytest.raises(TypeError):

        class X(q.SMA):
            pass

    s = q.SMA(3)
    with pytest.raises(AttributeError):
        s.anything = 1
    assert s.period == 3
    with pytest.raises(TypeError):
        weakref.ref(s)
    assert not gc.is_tracked(s)


# ---------------------------------------------------------------- argument matching
# (constructor texts and keyword arguments are checked for every class by the contract rows)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: q.SMA(3).update(), "SMA.update() missing 1 required positional argument: 'value'"),
        (lambda: q.SMA(3).update(1, 2), "SMA.update() takes 1 positional arguments but 2 were given"),
        (lambda: q.SMA(3).batch(prices=[1], x=2), "SMA.batch() got an unexpected keyword argument 'x'"),
    ],
)
def test_argument_mismatch_texts(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


@pytest.mark.parametrize(
    "call, exc, name",
    [
        (lambda: q.SMA(-1), OverflowError, "period"),
        (lambda: q.SMA(2.5), TypeError, "period"),
        (lambda: q.SMA(2**64), OverflowError, "period"),
        (lambda: q.SMA("3"), TypeError, "period"),
        (lambda: q.SMA(3).batch("abc"), TypeError, "prices"),
        (lambda: q.SMA(3).batch(None), TypeError, "prices"),
        (lambda: q.SMA(3).batch({}), TypeError, "prices"),
    ],
)
def test_conversion_failures_carry_the_note(call, exc, name):
    with pytest.raises(exc) as info:
        call()
    assert notes(info) == [f"while processing '{name}'"]


def test_sequence_refusal_texts():
    for arg, text in ((None, "'None' is not an instance of 'Sequence'"),
                      ({}, "'dict' object is not an instance of 'Sequence'")):
        with pytest.raises(TypeError) as info:
            q.SMA(3).batch(arg)
        assert str(info.value) == text


def test_numbers_convert_like_the_interpreter():
    s = q.SMA(1)
    assert s.update(True) == 1.0
    assert s.update(7) == 7.0

    class Idx:
        def __index__(self):
            return 2

    assert q.SMA(Idx()).period == 2
    assert q.SMA(True).period == 1


# ---------------------------------------------------------------- borrows


def test_reentrant_calls_fail_and_leave_state_untouched():
    s = q.SMA(2)
    s.update(1.0)

    class ReadsValue:
        def __float__(self):
            return s.value

    class Updates:
        def __float__(self):
            s.update(5.0)
            return 1.0

    with pytest.raises(RuntimeError) as info:
        s.update(ReadsValue())
    assert str(info.value) == "Already mutably borrowed"
    assert notes(info) == ["while processing 'value'"]
    with pytest.raises(RuntimeError) as info:
        s.update(Updates())
    assert str(info.value) == "Already borrowed"
    assert s.value is None and s.update(3.0) == 2.0  # state as if nothing happened


def test_conversion_error_inside_batch_releases_borrow():
    s = q.SMA(2)
    with pytest.raises(TypeError):
        s.batch([1.0, object()])
    assert s.update(1.0) is None


# ---------------------------------------------------------------- series readers


@pytest.mark.parametrize(
    "data, expected",
    [
        ([1, 2, True], [1.0, 2.0, 1.0]),
        ((1.5, 2.5), [1.5, 2.5]),
        (range(4), [0.0, 1.0, 2.0, 3.0]),
        ([], []),
        (b"abc", [97.0, 98.0, 99.0]),
        (array.array("f", [0.5, 1.5]), [0.5, 1.5]),
        (array.array("q", [-3, 4]), [-3.0, 4.0]),
        (array.array("Q", [2**64 - 1]), [2.0**64]),
        (array.array("d", [1.0, 2.0]), [1.0, 2.0]),
        (memoryview(array.array("i", [5, 6])), [5.0, 6.0]),
    ],
)
def test_series_readers(data, expected):
    assert list(q.SMA(1).batch(data)) == expected


def test_numpy_inputs_of_every_shape():
    base = np.arange(20000, dtype=np.float64)
    for arr in (base, base[::2], base.astype(np.float32), base.astype(">f8"), base[:100], base.astype(np.int64)):
        expected = [float(x) for x in arr]
        assert list(q.SMA(1).batch(arr)) == expected
    with pytest.raises(TypeError) as info:
        q.SMA(1).batch(np.zeros((9000, 2)))
    assert notes(info) == ["while processing 'prices'"]


@pytest.mark.parametrize(
    "call, name",
    [
        (lambda c: q.SMA(2).batch(c), "prices"),
        (lambda c: q.SMA(2).batch_fast(c), "prices"),
        (lambda c: q.ATR(2).batch([2.0, 3.0, 4.0], [1.0, 2.0, 3.0], c), "close"),
        (lambda c: q.UltimateOscillator().batch(c, [1.0, 2.0, 3.0], [1.5, 2.5, 3.5]), "high"),
    ],
)
def test_complex_input_is_refused_like_a_complex_number(call, name):
    # A complex buffer (any width or byte order) and numpy's complex scalars in
    # a list are refused as a Python complex is, never read as their real part.
    columns = [np.array([2 + 1j, 3, 4]), np.array([2, 3, 4], dtype=np.complex64),
               np.array([2, 3, 4], dtype=">c16"), np.arange(8, dtype=np.complex128)[::3],
               [np.complex128(2.0), 3.0, 4.0], [2 + 1j, 3.0, 4.0]]
    for c in columns:
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            with pytest.raises(TypeError) as info:
                call(c)
        assert str(info.value) == "must be real number, not complex"
        assert notes(info) == [f"while processing '{name}'"]
    with pytest.raises(TypeError, match="must be real number, not complex"):
        q.SMA(2).update(np.complex128(1.0))


def test_first_batch_imports_nothing_under_the_borrow():
    # The output array type is loaded with the module: the first batch of a
    # process runs no import, so no other thread can run while it holds the
    # object's borrow. A reader called from another thread at the moment an
    # import would happen is the check.
    code = textwrap.dedent("""
        import builtins, threading
        import quorix as q
        s = q.SMA(2)
        seen, original = [], builtins.__import__

        def read_from_another_thread():
            try:
                seen.append(s.is_ready())
            except RuntimeError as e:
                seen.append(str(e))

        def spy(name, *args, **kwargs):
            seen.append(name)
            t = threading.Thread(target=read_from_another_thread)
            t.start()
            t.join()
            return original(name, *args, **kwargs)

        builtins.__import__ = spy
        out = s.batch([1.0, 2.0, 3.0])
        builtins.__import__ = original
        out2 = q.ATR(2).batch([2.0, 3.0], [1.0, 2.0], [1.5, 2.5])
        print(repr((seen, list(out), len(out2))))
    """)
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=60)
    assert r.returncode == 0, r.stderr
    assert r.stdout.strip() == "([], [nan, 1.5, 2.5], 2)"


def test_readers_in_threads_during_first_batches():
    code = textwrap.dedent("""
        import threading
        import quorix as q
        objs = [q.SMA(3), q.MACD(), q.ATR(5)]
        stop, errors = False, []

        def reader():
            while not stop:
                for o in objs:
                    try:
                        o.is_ready(); o.warmup_period()
                    except RuntimeError as e:
                        errors.append(str(e))

        threads = [threading.Thread(target=reader) for _ in range(3)]
        for t in threads:
            t.start()
        xs = [float(i % 7) for i in range(50)]
        objs[0].batch(xs); objs[1].batch(xs); objs[2].batch(xs, [x - 1 for x in xs], xs)
        stop = True
        for t in threads:
            t.join()
        print(errors)
    """)
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=60)
    assert r.returncode == 0, r.stderr
    assert r.stdout.strip() == "[]"


def test_large_arrays_pause_the_collector_only_during_the_call():
    big = array.array("d", range(9000))
    assert gc.isenabled()
    q.SMA(3).batch(big)
    assert gc.isenabled()
    gc.disable()
    try:
        q.SMA(3).batch(np.arange(9000.0))
        assert not gc.isenabled()
    finally:
        gc.enable()


def test_subclasses_and_lookalikes_are_copied():
    class Arr(array.array):
        pass

    assert list(q.SMA(1).batch(Arr("d", [1.0] * 9000)))[:2] == [1.0, 1.0]

    class ndarray:  # claims to be numpy's array and reports a wild address
        __module__ = "numpy"
        __array_interface__ = {"typestr": "<f8", "shape": (10000,), "strides": None, "data": (8, False)}

        def __len__(self):
            return 10000

    with pytest.raises(TypeError) as info:
        q.SMA(1).batch(ndarray())
    assert notes(info) == ["while processing 'prices'"]
    # The real numpy type is still read in place afterwards.
    assert list(q.SMA(1).batch(np.arange(9000.0)))[-1] == 8999.0


def test_nan_and_inf_are_read():
    out = q.SMA(1).batch([math.nan, math.inf, 1.0])
    assert math.isnan(out[0]) and math.isnan(out[1]) and out[2] == 1.0


# ---------------------------------------------------------------- output arrays


def test_output_arrays_are_exact_double_arrays():
    for n in (0, 1, 5000):
        out = q.SMA(2).batch([1.0] * n)
        assert type(out) is array.array and out.typecode == "d" and len(out) == n
    out = q.SMA(3).batch([1.0, 2.0])
    assert all(math.isnan(x) for x in out)
    assert out.tobytes() == bytes.fromhex("000000000000f87f") * 2  # the quiet NaN 0x7FF8000000000000

    big = array.array("d", [1.0] * 9000)
    q.SMA(2).batch(big)
    big.extend([2.0])  # the in-place view was released with the call
    assert len(big) == 9001


# ---------------------------------------------------------------- printed floats and narrow integers


@pytest.mark.parametrize(
    "phase, text",
    [
        (2.0, "2"),
        (0.1, "0.1"),
        (-0.0, "-0"),
        (1e-7, "0.0000001"),
        (1e21, "1" + "0" * 21),
        (1e23, "1" + "0" * 23),  # the shortest digits, not the double's exact value
        (2.0**70, "1180591620717411300000"),
        (-123.456, "-123.456"),
    ],
)
def test_float_parameters_print_in_shortest_plain_form(phase, text):
    assert repr(q.JMA(14, phase, 2)) == f"JMA(period=14, phase={text}, power=2)"


@pytest.mark.parametrize(
    "power, text",
    [
        (2**40, "number too large to fit in target type"),
        (-1, "number too small to fit in target type"),
        (2**64, "int too big to convert"),  # beyond 64 bits: the interpreter's own text
    ],
)
def test_narrow_integer_range_checks(power, text):
    with pytest.raises(OverflowError) as info:
        q.JMA(14, 0.0, power)
    assert str(info.value) == text
    assert notes(info) == ["while processing 'power'"]
