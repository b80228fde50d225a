// Matrix: the read-only row-major result of multi-output batches.
#include <string>
#include <vector>

#include "bindings/python/catalogue.hpp"
#include "bindings/python/frame.hpp"

namespace qx::py {

namespace {

// data holds rows * cols values in row-major order, and cell (r, c) sits at r * cols + c.
// new_matrix enforces the size.
struct MatrixData {
    MatrixCells data;
    std::uint64_t rows = 0;
    std::uint64_t cols = 0;
};

using MatrixObject = Object<MatrixData>;

constexpr const char* MATRIX_DOC =
    "Row-major, two-dimensional table of doubles returned by multi-output batch methods.\n\n"
    "Rows come back as flat array.array('d') values (buffer protocol), so the shape\n"
    "(result.shape), integer row access (result[i]) and element access (result[i, j])\n"
    "are available without depending on numpy. For a numpy array of shape (rows, cols)\n"
    "use numpy.asarray(result.tolist()). The table itself is not exposed through the\n"
    "buffer protocol, which lies outside the limited interpreter interface this module\n"
    "is built against.";

// Returns null so callers can return the result directly after setting the error.
PyObject* index_error() {
    PyErr_SetString(PyExc_IndexError, "index out of range");
    return nullptr;
}

// Wraps a negative index once; false when still out of range.
bool wrap_index(std::int64_t i, std::uint64_t len, std::uint64_t& out) {
    // The magnitude is computed as -(i + 1) + 1 so that INT64_MIN is never negated. For example,
    // with len 3, i = -1 gives neg 1 and out 2, while i = -4 gives neg 4, which fails.
    if (i < 0) {
        const std::uint64_t neg = static_cast<std::uint64_t>(-(i + 1)) + 1;
        if (len < neg) return false;
        out = len - neg;
    } else {
        out = static_cast<std::uint64_t>(i);
    }
    return out < len;
}

// The row is copied into a new array('d') of cols doubles starting at offset r * cols.
PyObject* row_of(const MatrixData& m, std::int64_t k) {
    std::uint64_t r;
    if (!wrap_index(k, m.rows, r)) return index_error();
    return vec_to_array(std::span<const double>(m.data.data() + r * m.cols, m.cols));
}

// A key that is a two-item tuple of indexes selects one element; any other key is treated as a
// single row index. The shared borrow is held for the whole lookup.
PyObject* matrix_subscript(PyObject* self, PyObject* key) noexcept {
    return guarded([&]() -> PyObject* {
        MatrixObject* obj = as_object<MatrixData>(self);
        BorrowGuard guard(obj->borrow, Borrow::Shared);
        if (!guard.ok()) return nullptr;
        const MatrixData& m = obj->state;
        // Only a tuple of exactly two items is tried as an element index.
        if (PyTuple_Check(key) && PyTuple_Size(key) == 2) {
            std::int64_t i, j;
            if (convert(PyTuple_GetItem(key, 0), i) && convert(PyTuple_GetItem(key, 1), j)) {
                std::uint64_t r, c;
                if (!wrap_index(i, m.rows, r) || !wrap_index(j, m.cols, c)) return index_error();
                return result_to_py(m.data[r * m.cols + c]);
            }
            // an item that is not an index makes the key a single index (which
            // fails); an interrupt or the like raised by its conversion goes out
            if (!clear_ordinary_error()) return nullptr;
        }
        // Keys that are not tuples, and tuples whose items were not both indexes, end up here; a
        // key that is not an integer fails in convert.
        std::int64_t k;
        if (!convert(key, k)) return nullptr;
        return row_of(m, k);
    });
}

// Iteration relies on this slot: row_of raises IndexError once the index reaches rows, which ends
// the loop.
PyObject* matrix_item(PyObject* self, Py_ssize_t i) noexcept {
    return guarded([&]() -> PyObject* {
        MatrixObject* obj = as_object<MatrixData>(self);
        BorrowGuard guard(obj->borrow, Borrow::Shared);
        if (!guard.ok()) return nullptr;
        return row_of(obj->state, static_cast<std::int64_t>(i));
    });
}

// Returns -1 with an error set, which is how the length protocol signals failure. Row counts above
// PY_SSIZE_T_MAX become OverflowError.
Py_ssize_t matrix_length(PyObject* self) noexcept {
    MatrixObject* obj = as_object<MatrixData>(self);
    BorrowGuard guard(obj->borrow, Borrow::Shared);
    if (!guard.ok()) return -1;
    if (obj->state.rows > static_cast<std::uint64_t>(PY_SSIZE_T_MAX)) {
        PyErr_SetString(PyExc_OverflowError, "matrix has too many rows");
        return -1;
    }
    return static_cast<Py_ssize_t>(obj->state.rows);
}

// PyList_SetItem steals each reference, so on failure releasing the outer list also frees the rows
// already inserted.
PyObject* matrix_tolist(const MatrixData& m) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(m.rows));
    if (!list) return nullptr;
    for (std::uint64_t r = 0; r < m.rows; ++r) {
        PyObject* row = PyList_New(static_cast<Py_ssize_t>(m.cols));
        if (!row) {
            Py_DECREF(list);
            return nullptr;
        }
        for (std::uint64_t c = 0; c < m.cols; ++c) {
            PyObject* f = PyFloat_FromDouble(m.data[r * m.cols + c]);
            if (!f) {
                Py_DECREF(row);
                Py_DECREF(list);
                return nullptr;
            }
            PyList_SetItem(row, static_cast<Py_ssize_t>(c), f);
        }
        PyList_SetItem(list, static_cast<Py_ssize_t>(r), row);
    }
    return list;
}

std::tuple<std::uint64_t, std::uint64_t> matrix_shape(const MatrixData& m) { return {m.rows, m.cols}; }

// For example, 2 rows and 3 columns give "Matrix(shape=(2, 3))".
std::string matrix_repr(const MatrixData& m) {
    return "Matrix(shape=(" + std::to_string(m.rows) + ", " + std::to_string(m.cols) + "))";
}

// Installed as tp_new so that Python code cannot construct a Matrix; instances come only from
// new_matrix.
PyObject* matrix_new(PyTypeObject*, PyObject*, PyObject*) noexcept {
    PyErr_SetString(PyExc_TypeError, "cannot create 'quorix._quorix.Matrix' instances");
    return nullptr;
}

PyObject* make_matrix_type() {
    TypeBuilder tb("Matrix", MATRIX_DOC);
    tb.set_basicsize(sizeof(MatrixObject));
    tb.add_getter("shape", &getter_entry<&matrix_shape>);
    tb.add_method("tolist", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(
                                &noargs_entry<&matrix_tolist, Borrow::Shared>)),
                  METH_NOARGS, "tolist($self)\n--\n\nReturn the matrix as a list of row lists.");
    tb.add_slot(Py_tp_new, reinterpret_cast<void*>(&matrix_new));
    tb.add_slot(Py_tp_dealloc, reinterpret_cast<void*>(&dealloc_entry<MatrixData>));
    tb.add_slot(Py_tp_repr, reinterpret_cast<void*>(&repr_entry<&matrix_repr>));
    tb.add_slot(Py_mp_length, reinterpret_cast<void*>(&matrix_length));
    tb.add_slot(Py_mp_subscript, reinterpret_cast<void*>(&matrix_subscript));
    // Without a sequence item slot iter(m) and list(m) would not work.
    tb.add_slot(Py_sq_item, reinterpret_cast<void*>(&matrix_item));
    return tb.build();
}

// The factory is registered under the same name that new_matrix passes to class_type.
const Registrar matrix_registrar("Matrix", &make_matrix_type);

}  // namespace

// The data must match the shape exactly, so 2 rows and 3 columns need 6 values; anything else is
// an internal error.
PyObject* new_matrix(MatrixCells&& data, std::size_t rows, std::size_t cols) {
    if (data.size() != rows * cols) internal_error("matrix data must hold rows * cols values");
    PyObject* type = class_type("Matrix");
    if (!type) return nullptr;
    MatrixData m{std::move(data), rows, cols};
    return instance_from_state(reinterpret_cast<PyTypeObject*>(type), std::move(m));
}

// The span is taken after creation because the cells were moved into the object's state. It stays
// valid only while the returned matrix is alive.
PyObject* new_matrix_to_fill(std::size_t rows, std::size_t cols, std::span<double>& cells) {
    PyObject* m = new_matrix(MatrixCells(checked_rows(rows, cols)), rows, cols);
    if (m) {
        MatrixCells& data = as_object<MatrixData>(m)->state.data;
        cells = std::span<double>(data.data(), data.size());
    }
    return m;
}

}  // namespace qx::py
