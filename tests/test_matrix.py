"""The Matrix result of multi-output batches, read through MACD results."""

import array
import math

import pytest

import quorix as q
from contract import prices, same


@pytest.fixture
def m():
    # 3 rows x 3 columns: row 0 is NaN, row 1 is (1, 1, 0).
    return q.MACD(1, 2, 1).batch([1.0, 3.0, 6.0])


def test_shape_len_and_repr(m):
    assert len(m) == 3
    assert m.shape == (3, 3)
    assert repr(m) == "Matrix(shape=(3, 3))"
    assert type(m).__name__ == "Matrix" and type(m).__module__ == "quorix._quorix"
    assert repr(q.MACD().batch(prices(40))) == "Matrix(shape=(40, 3))"
    assert repr(q.ElderRay().batch([], [], [])) == "Matrix(shape=(0, 2))"


def test_rows_are_arrays_of_doubles(m):
    row = m[1]
    assert isinstance(row, array.array) and row.typecode == "d"
    assert list(row) == [1.0, 1.0, 0.0]
    assert all(math.isnan(v) for v in m[0])


def test_elements_and_negative_indices_wrap_once(m):
    assert m[1, 0] == 1.0
    assert m[1, -1] == m[1, 2] == 0.0
    assert list(m[-1]) == list(m[2])
    assert all(same(a, b) for a, b in zip(m[-3], m[0]))
    assert m[-2, -3] == m[1, 0]
    for key in (3, -4, (0, 3), (3, 0), (-4, 0), (0, -4)):
        with pytest.raises(IndexError) as info:
            m[key]
        assert str(info.value) == "index out of range"


def test_index_keys_that_are_not_integers(m):
    for key in (1.0, "a", (0, 0, 0), (0,), slice(0, 1), (0, 1.0), None):
        with pytest.raises(TypeError):
            m[key]
    with pytest.raises(OverflowError):
        m[2**63]
    assert list(m[True]) == list(m[1])
    assert m[True, False] == m[1, 0]


def test_iteration_and_list(m):
    rows = list(m)
    assert len(rows) == 3
    for got, i in zip(rows, range(3)):
        assert all(same(a, b) for a, b in zip(got, m[i]))
    assert [list(r) for r in iter(m)][1:] == [list(m[1]), list(m[2])]


def test_tolist():
    xs = prices(50)
    mat = q.MACD().batch(xs)
    lst = mat.tolist()
    assert isinstance(lst, list) and len(lst) == 50
    assert all(isinstance(r, list) and len(r) == 3 for r in lst)
    assert lst[49] == list(mat[49])
    assert all(math.isnan(v) for v in lst[0])
    assert q.MACD().batch([]).tolist() == []


def test_zero_columns_tolist_is_empty_rows():
    # No indicator yields zero columns; the test-only probe builds one with the
    # library's own maker.
    probe = pytest.importorskip("_qx_frame_probe")
    mat = probe.matrix(2, 0, [])
    assert mat.shape == (2, 0) and len(mat) == 2
    assert mat.tolist() == [[], []]
    assert list(mat[1]) == [] and repr(mat) == "Matrix(shape=(2, 0))"
    with pytest.raises(IndexError):
        mat[0, 0]
    assert probe.matrix(0, 3, []).tolist() == []


def test_rows_are_independent_copies(m):
    row = m[2]
    row[0] = 123.0
    assert m[2, 0] != 123.0
    lst = m.tolist()
    lst[2][0] = 456.0
    assert m[2, 0] != 456.0


def test_read_only_and_not_constructible(m):
    with pytest.raises(AttributeError):
        m.shape = (1, 1)
    with pytest.raises(AttributeError):
        m.anything = 1
    for args in ((), (1, 2), ([1.0],)):
        with pytest.raises(TypeError) as info:
            type(m)(*args)
        assert str(info.value) == "cannot create 'quorix._quorix.Matrix' instances"
    with pytest.raises(TypeError):
        q.Matrix()


def test_tolist_method_doc_and_class_doc():
    assert q.Matrix.tolist.__doc__ == "Return the matrix as a list of row lists."
    assert q.Matrix.tolist.__text_signature__ == "($self)"
    assert q.Matrix.__doc__ and not q.Matrix.__doc__.startswith("Matrix(")


def test_large_matrix_round_trip():
    xs = prices(10_000, seed=3)
    mat = q.MACDFIX().batch(xs)
    assert mat.shape == (10_000, 3)
    lst = mat.tolist()
    assert all(same(lst[i][j], mat[i, j]) for i in (33, 5000, 9999) for j in range(3))
