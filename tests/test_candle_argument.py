"""The candle argument of update(candle) and the safety of multi-column batches."""

import array
import collections
import gc

import pytest

import quorix as q

np = pytest.importorskip("numpy")

SHAPE = "candle must be a 6-tuple (open, high, low, close, volume, timestamp) or a dict"
Bar = collections.namedtuple("Bar", "open high low close volume timestamp")


def fresh():
    return q.VWMA(1)


@pytest.mark.parametrize(
    "candle",
    [
        (1, 2, 0.5, 1.5, 10, 0),
        (1.0, 2.0, 0.5, 1.5, 10.0, -1),
        Bar(1.0, 2.0, 0.5, 1.5, 10.0, 0),
        {"open": 1, "high": 2, "low": 0.5, "close": 1.5, "volume": 10},
        {"open": 1, "high": 2, "low": 0.5, "close": 1.5, "volume": 10, "timestamp": 5, "extra": "x"},
        (1.0, 2.0, 0.5, 1.5, -0.0, 0),
        (-3.0, -1.0, -4.0, -2.0, 0.0, 0),
    ],
)
def test_accepted_shapes(candle):
    assert fresh().update(candle) is not None


@pytest.mark.parametrize(
    "candle",
    [
        (1.0, 2.0, 0.5, 1.5, 10.0),
        [1.0, 2.0, 0.5, 1.5, 10.0, 0],
        (1.0, 2.0, 0.5, 1.5, 10.0, 0.0),
        (1.0, 2.0, 0.5, "x", 10.0, 0),
        "candle",
        None,
        3.0,
    ],
)
def test_shapes_refused_with_one_text_and_no_note(candle):
    with pytest.raises(TypeError) as info:
        fresh().update(candle)
    assert str(info.value) == SHAPE
    assert not getattr(info.value, "__notes__", None)


@pytest.mark.parametrize(
    "candle, exc, text",
    [
        ({"open": 1, "high": 2, "low": 0.5, "close": 1.5}, ValueError, "candle missing key 'volume'"),
        ({"high": 2}, ValueError, "candle missing key 'open'"),
        ({"open": 1, "high": 2, "low": 0.5, "close": 1.5, "volume": 1, "timestamp": 0.0}, TypeError, None),
        ({"open": 1, "timestamp": 2**63}, OverflowError, None),  # the timestamp is read first
        ({"open": "1", "high": 2, "low": 0.5, "close": 1.5, "volume": 1}, TypeError, None),
        ((1.0, 0.5, 2.0, 1.0, 1.0, 0), ValueError, "invalid candle: high must be >= low"),
        ({"open": 1, "high": 0.5, "low": 2, "close": 1, "volume": 1}, ValueError, "invalid candle: high must be >= low"),
        ((float("nan"), 2.0, 0.5, 1.0, 1.0, 0), ValueError, "invalid candle: open, high, low, close must all be finite"),
        ((1.0, 2.0, 0.5, 1.0, float("nan"), 0), ValueError, "invalid candle: volume must be finite"),
        ((1.0, 2.0, 0.5, 1.0, -1.0, 0), ValueError, "invalid candle: volume must be non-negative"),
        ((2.0 + 1e-9, 2.0, 0.5, 1.0, 1.0, 0), ValueError, "invalid candle: high must be >= open and >= close"),
        ((1.0, 2.0, 0.5, 0.5 - 1e-9, 1.0, 0), ValueError, "invalid candle: low must be <= open and <= close"),
        ((1.0, float("nan"), 3.0, 1.0, 1.0, 0), ValueError, "invalid candle: open, high, low, close must all be finite"),
    ],
)
def test_candle_failures(candle, exc, text):
    obj = q.VWMA(2)
    obj.update((1.0, 2.0, 0.5, 1.5, 10.0, 0))
    with pytest.raises(exc) as info:
        obj.update(candle)
    if text is not None:
        assert str(info.value) == text
    assert obj.update((1.0, 2.0, 0.5, 1.5, 10.0, 0)) == 1.5  # the state was untouched


def test_dict_subclass_hooks_are_not_called():
    class D(dict):
        def __getitem__(self, k):
            raise AssertionError("not used")

        def __missing__(self, k):
            return 1.0

    with pytest.raises(ValueError, match="candle missing key 'volume'"):
        fresh().update(D(open=1, high=2, low=0.5, close=1.5))


def test_a_later_column_cannot_resize_an_earlier_in_place_column():
    close = array.array("d", [1.0] * 10000)

    class Grows:
        def __float__(self):
            close.extend([0.0] * 100000)  # refused while the call holds the view
            return 1.0

    with pytest.raises(BufferError) as info:
        q.VWMA(3).batch(close, [Grows()] + [1.0] * 9999)
    assert info.value.__notes__ == ["while processing 'volume'"]
    assert len(close) == 10000
    close.extend([1.0])  # released with the call
    assert gc.isenabled()


def test_in_place_columns_release_the_collector_in_order():
    high = np.linspace(2.0, 3.0, 10000)
    low = array.array("d", np.linspace(1.0, 2.0, 10000))
    out = q.AwesomeOscillator(5, 34).batch(high, low)
    assert len(out) == 10000 and gc.isenabled()


class Raising:
    """A candle field whose conversion raises `exc` (as a price or a timestamp)."""

    def __init__(self, exc):
        self.exc = exc

    def __float__(self):
        raise self.exc

    def __index__(self):
        raise self.exc


def with_field(field, at):
    candle = [1.0, 2.0, 0.5, 1.5, 10.0, 0]
    candle[at] = field
    return tuple(candle)


CANDLE_CLASSES = [lambda: q.VWMA(2), lambda: q.SessionVwap()]


@pytest.mark.parametrize("make", CANDLE_CLASSES, ids=["VWMA", "SessionVwap"])
@pytest.mark.parametrize("at", range(6))
@pytest.mark.parametrize(
    "exc",
    [KeyboardInterrupt(), SystemExit(3), MemoryError(), RecursionError("deep"), RuntimeError("Already borrowed"),
     RuntimeError("Already mutably borrowed")],
    ids=["KeyboardInterrupt", "SystemExit", "MemoryError", "RecursionError", "borrowed", "mutably-borrowed"],
)
def test_tuple_field_failures_that_are_not_about_the_value_pass_through(make, at, exc):
    obj, want = make(), make()
    obj.update((1.0, 2.0, 0.5, 1.5, 10.0, 0))
    want.update((1.0, 2.0, 0.5, 1.5, 10.0, 0))
    with pytest.raises(BaseException) as info:
        obj.update(with_field(Raising(exc), at))
    assert info.value is exc
    assert obj.update((1.0, 3.0, 0.5, 2.5, 20.0, 1)) == want.update((1.0, 3.0, 0.5, 2.5, 20.0, 1))


def test_recursion_overflow_in_a_tuple_field_passes_through():
    class Endless:
        def __float__(self):
            return float(self)

    atr = q.ATR(14)
    with pytest.raises(RecursionError):
        atr.update((1.0, Endless(), 0.5, 1.5, 10.0, 0))
    assert atr.update((1.0, 2.0, 0.5, 1.5, 10.0, 0)) is None and not atr.is_ready()


@pytest.mark.parametrize("at", range(6))
@pytest.mark.parametrize(
    "exc", [ValueError("x"), TypeError("x"), ArithmeticError(), RuntimeError("something else"), LookupError()]
)
def test_tuple_field_that_is_not_a_number_gives_the_shape_text(at, exc):
    with pytest.raises(TypeError) as info:
        fresh().update(with_field(Raising(exc), at))
    assert str(info.value) == SHAPE


def test_reentrant_field_conversion_reports_the_borrow():
    obj = q.VWMA(2)

    class Reenters:
        def __float__(self):
            obj.update((1.0, 2.0, 0.5, 1.5, 10.0, 0))
            return 1.0

    with pytest.raises(RuntimeError) as info:
        obj.update(with_field(Reenters(), 1))
    assert str(info.value) == "Already borrowed"
    assert not obj.is_ready()


@pytest.mark.parametrize("make", CANDLE_CLASSES, ids=["VWMA", "SessionVwap"])
def test_dict_candles_read_like_tuples(make):
    # The keys are the module's own strings; equal keys made at run time, and
    # keys of a str subclass, find the same entries.
    class S(str):
        pass

    names = ["open", "high", "low", "close", "volume", "timestamp"]
    values = [1.0, 3.0, 0.5, 2.5, 20.0, 60_000]
    dicts = [
        dict(zip(names, values)),
        {"".join(reversed(n[::-1])): v for n, v in zip(names, values)},
        {S(n): v for n, v in zip(names, values)},
        {**dict(zip(names, values)), "note": "x", 7: 8},
    ]
    want = make().update(tuple(values))
    for d in dicts:
        assert make().update(d) == want
