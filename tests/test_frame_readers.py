"""Frame readers that no class of this build uses yet (timestamps, snapshots),
the Matrix maker and the internal-error exception, through the test-only probe."""

import array
import math

import pytest

import quorix as q

probe = pytest.importorskip("_qx_frame_probe")
np = pytest.importorskip("numpy")


def notes(info):
    return getattr(info.value, "__notes__", [])


@pytest.mark.parametrize(
    "column, expected",
    [
        (array.array("q", [1, 2]), [1, 2]),
        (np.array([1, 2], dtype=np.int64), [1, 2]),
        ([1, 2], [1, 2]),
        ([True, -5], [1, -5]),
        (array.array("B", [255]), [255]),
        (np.array([2**63 - 1], dtype=np.uint64), [2**63 - 1]),
        ([], []),
    ],
)
def test_timestamp_columns(column, expected):
    assert probe.timestamps(column) == expected


@pytest.mark.parametrize(
    "column, exc",
    [
        (np.array([2**63], dtype=np.uint64), OverflowError),
        ([2**63], OverflowError),
        (array.array("d", [1.0]), TypeError),
        ([1.0], TypeError),
        ("12", TypeError),
        (None, TypeError),
    ],
)
def test_timestamp_failures_carry_the_note(column, exc):
    with pytest.raises(exc) as info:
        probe.timestamps(column)
    assert notes(info) == ["while processing 'timestamp'"]


def test_snapshots():
    got = probe.snapshots([([1, 2], [3, 4], (5,), np.array([6.0])), ((), (), (), ())])
    assert got == [([1.0, 2.0], [3.0, 4.0], [5.0], [6.0]), ([], [], [], [])]
    assert probe.snapshots([]) == []


@pytest.mark.parametrize(
    "data, exc, text",
    [
        ([[1, 2, 3, 4]], TypeError, "'list' object is not an instance of 'tuple'"),
        ([(1, 2, 3)], ValueError, "expected tuple of length 4, but got tuple of length 3"),
        ([("ab", [1], [1], [1])], TypeError, None),
        (None, TypeError, "'None' is not an instance of 'Sequence'"),
    ],
)
def test_snapshot_failures(data, exc, text):
    with pytest.raises(exc) as info:
        probe.snapshots(data)
    if text is not None:
        assert str(info.value) == text
    assert notes(info) == ["while processing 'snapshots'"]


def test_matrix_reading():
    m = probe.matrix(3, 2, [1, 2, 3, 4, 5, 6])
    assert type(m).__qualname__ == "Matrix" and type(m).__module__ == "quorix._quorix"
    assert repr(m) == "Matrix(shape=(3, 2))" and len(m) == 3 and m.shape == (3, 2)
    assert m[0] == array.array("d", [1.0, 2.0]) and m[-1] == m[2] and m[-3] == m[0]
    assert m[1, -1] == 4.0 and m[True] == m[1] and m[-1, -2] == 5.0
    assert list(m) == [m[i] for i in range(3)]
    assert m.tolist() == [[1.0, 2.0], [3.0, 4.0], [5.0, 6.0]]
    row = m[0]
    row[0] = 99.0
    assert m[0, 0] == 1.0  # rows are copies
    for key in (3, -4, (0, 2), (3, 0)):
        with pytest.raises(IndexError) as info:
            m[key]
        assert str(info.value) == "index out of range"
    for key in ((0, 0, 0), "a", 1.0, slice(0, 1)):
        with pytest.raises(TypeError):
            m[key]
    with pytest.raises(AttributeError):
        m.shape = (1, 1)
    with pytest.raises(TypeError) as info:
        q.Matrix()
    assert str(info.value) == "cannot create 'quorix._quorix.Matrix' instances"
    assert probe.matrix(0, 3, []).tolist() == [] and probe.matrix(2, 0, []).tolist() == [[], []]
    assert q.Matrix.tolist.__doc__ == "Return the matrix as a list of row lists."


def test_vec_to_array_keeps_every_bit():
    nan_payload = array.array("d", bytes.fromhex("0100000000f8ff7f"))[0]
    out = probe.vec_to_array([1.5, nan_payload, -0.0])
    assert type(out) is array.array and out.typecode == "d"
    assert out.tobytes()[8:16] == bytes.fromhex("0100000000f8ff7f")
    assert math.copysign(1.0, out[2]) == -1.0


def test_internal_error_is_not_an_exception():
    with pytest.raises(BaseException) as info:
        probe.internal()
    assert not isinstance(info.value, Exception)
    assert type(info.value).__name__ == "InternalError" and str(info.value) == "probe: broken invariant"
