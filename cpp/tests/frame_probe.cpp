// Test-only module: exposes frame readers that no built class uses yet, so
// their behaviour can be checked from pytest. Never installed.
#include <cstring>

#include "bindings/python/frame.hpp"

namespace qx::py {
namespace {

PyObject* timestamps(PyObject*, PyObject* arg) {
    return guarded([&]() -> PyObject* {
        std::vector<std::int64_t> v;
        if (!extract_timestamps(arg, "timestamp", v)) return nullptr;
        PyObject* list = PyList_New(static_cast<Py_ssize_t>(v.size()));
        if (!list) return nullptr;
        for (std::size_t i = 0; i < v.size(); ++i)
            PyList_SetItem(list, static_cast<Py_ssize_t>(i), PyLong_FromLongLong(v[i]));
        return list;
    });
}

PyObject* to_list(std::span<const double> v) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(v.size()));
    for (std::size_t i = 0; list && i < v.size(); ++i)
        PyList_SetItem(list, static_cast<Py_ssize_t>(i), PyFloat_FromDouble(v[i]));
    return list;
}

PyObject* snapshots(PyObject*, PyObject* arg) {
    return guarded([&]() -> PyObject* {
        BookSnapshots v;
        if (!extract_snapshots(arg, "snapshots", v)) return nullptr;
        PyObject* list = PyList_New(0);
        for (std::size_t i = 0; i < v.size(); ++i) {
            const BookSnapshot s = v[i];
            PyObject* t = Py_BuildValue("(NNNN)", to_list(s.bid_px), to_list(s.bid_sz), to_list(s.ask_px),
                                        to_list(s.ask_sz));
            PyList_Append(list, t);
            Py_DECREF(t);
        }
        return list;
    });
}

// matrix(rows, cols, values): a Matrix made by the library's own maker.
PyObject* matrix(PyObject*, PyObject* args) {
    return guarded([&]() -> PyObject* {
        Py_ssize_t rows, cols;
        PyObject* seq;
        if (!PyArg_ParseTuple(args, "nnO", &rows, &cols, &seq)) return nullptr;
        std::vector<double> v;
        if (!read_series_copy(seq, v)) return nullptr;
        return new_matrix(MatrixCells(v.begin(), v.end()), static_cast<std::size_t>(rows),
                          static_cast<std::size_t>(cols));
    });
}

PyObject* internal(PyObject*, PyObject*) {
    return guarded([&]() -> PyObject* { internal_error("probe: broken invariant"); });
}

PyObject* vec_array(PyObject*, PyObject* arg) {
    return guarded([&]() -> PyObject* {
        std::vector<double> v;
        if (!read_series_copy(arg, v)) return nullptr;
        return vec_to_array(v);
    });
}

PyMethodDef methods[] = {
    {"timestamps", timestamps, METH_O, nullptr},
    {"snapshots", snapshots, METH_O, nullptr},
    {"matrix", matrix, METH_VARARGS, nullptr},
    {"internal", internal, METH_NOARGS, nullptr},
    {"vec_to_array", vec_array, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef def = {PyModuleDef_HEAD_INIT, "_qx_frame_probe", nullptr, -1, methods,
                   nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace qx::py

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__qx_frame_probe(void) {
    return PyModule_Create(&qx::py::def);
}
