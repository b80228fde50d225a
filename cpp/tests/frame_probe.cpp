// Test-only module: exposes frame readers that no built class uses yet, so
// their behaviour can be checked from pytest. Never installed.
#include <chrono>
#include <cstring>
#include <thread>

#include "bindings/python/frame.hpp"
#include "bindings/python/function.hpp"

namespace qx::py {
namespace {

// Reads the argument with extract_timestamps under the name "timestamp" and gives the values back
// as a list of ints; when the reader fails, its error stands and null goes back through guarded.
PyObject* timestamps(PyObject*, PyObject* arg) {
    return guarded([&]() -> PyObject* {
        std::vector<std::int64_t> v;
        if (!extract_timestamps(arg, "timestamp", v)) return nullptr;
        // The list is made at its full length, and PyList_SetItem takes over the reference of each
        // new int, so no separate release is needed.
        PyObject* list = PyList_New(static_cast<Py_ssize_t>(v.size()));
        if (!list) return nullptr;
        for (std::size_t i = 0; i < v.size(); ++i)
            PyList_SetItem(list, static_cast<Py_ssize_t>(i), PyLong_FromLongLong(v[i]));
        return list;
    });
}

// Returns a new reference, or null when the list cannot be made; the loop condition then skips the
// filling.
PyObject* to_list(const std::vector<double>& v) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(v.size()));
    for (std::size_t i = 0; list && i < v.size(); ++i)
        PyList_SetItem(list, static_cast<Py_ssize_t>(i), PyFloat_FromDouble(v[i]));
    return list;
}

// Each snapshot becomes a tuple of four lists in the order bid prices, bid sizes, ask prices, ask
// sizes.
PyObject* snapshots(PyObject*, PyObject* arg) {
    return guarded([&]() -> PyObject* {
        std::vector<BookSnapshot> v;
        if (!extract_snapshots(arg, "snapshots", v)) return nullptr;
        PyObject* list = PyList_New(0);
        for (const auto& s : v) {
            // The "N" codes hand the four fresh lists to the tuple without an extra reference;
            // PyList_Append adds its own reference to the tuple, so the local one is dropped next.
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
        // Rows and columns are parsed as Py_ssize_t ("n") and the values are copied before the
        // maker sees them.
        if (!PyArg_ParseTuple(args, "nnO", &rows, &cols, &seq)) return nullptr;
        std::vector<double> v;
        if (!read_series_copy(seq, v)) return nullptr;
        return new_matrix(MatrixCells(v.begin(), v.end()), static_cast<std::size_t>(rows),
                          static_cast<std::size_t>(cols));
    });
}

PyObject* internal(PyObject*, PyObject*) {
    // Raises an internal error with a fixed text, so pytest can see what guarded makes of it.
    return guarded([&]() -> PyObject* { internal_error("probe: broken invariant"); });
}

PyObject* vec_array(PyObject*, PyObject* arg) {
    return guarded([&]() -> PyObject* {
        std::vector<double> v;
        if (!read_series_copy(arg, v)) return nullptr;
        return vec_to_array(v);
    });
}

// LockProbe: methods whose native call runs without the interpreter lock
// (sleeping stands in for a wait on the network), and a module function alike.
struct LockProbeState {
    // Counts every call of wait, rest and fail, the failing one included.
    std::uint64_t calls = 0;
};
Result<LockProbeState> lock_probe_new() { return LockProbeState{}; }
void nap(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }
// Registered with Lock::Released, so the nap runs while other Python threads can proceed; the
// returned count includes this call.
std::uint64_t lock_probe_wait(LockProbeState& s, double seconds) {
    nap(seconds);
    return ++s.calls;
}
void lock_probe_rest(LockProbeState& s) {
    // A fixed nap of 0.3 seconds.
    nap(0.3);
    ++s.calls;
}
// The count rises before the error is built, so the third call's message reads "probe failed after
// 3 calls".
Outcome<std::uint64_t> lock_probe_fail(LockProbeState& s, double seconds) {
    nap(seconds);
    ++s.calls;
    return OwnedError{ErrorClass::Runtime, "probe failed after " + std::to_string(s.calls) + " calls"};
}
std::uint64_t lock_probe_calls(const LockProbeState& s) { return s.calls; }

// Only calls keeps the default borrow and lock; the other three take the state exclusively and
// release the lock.
PyObject* lock_probe_type() {
    return ClassDef<"LockProbe", LockProbeState, Contract::Plain>("LockProbe()")
        .constructor<&lock_probe_new>()
        .method<"wait", &lock_probe_wait, Borrow::Exclusive, Lock::Released>("wait($self, seconds)")
        .method<"fail", &lock_probe_fail, Borrow::Exclusive, Lock::Released>("fail($self, seconds)")
        .noargs<&lock_probe_rest, Borrow::Exclusive, Lock::Released>("rest")
        .noargs<&lock_probe_calls>("calls")
        .build();
}

// The text "fail" gives a Value error after the nap; any other text comes back unchanged, and no
// text gives "slept".
Outcome<std::string> probe_sleep(double seconds, std::optional<std::string> text) {
    nap(seconds);
    if (text && *text == "fail") return OwnedError{ErrorClass::Value, "probe_sleep failed"};
    return text ? *text : std::string("slept");
}

PyObject* probe_sleep_function() {
    return FunctionDef<"probe_sleep">("probe_sleep(seconds, text=None)", "Sleep without the lock.")
        .call<&probe_sleep, Lock::Released>()
        .build();
}

// The all-null entry ends the table.
PyMethodDef methods[] = {
    {"timestamps", timestamps, METH_O, nullptr},
    {"snapshots", snapshots, METH_O, nullptr},
    {"matrix", matrix, METH_VARARGS, nullptr},
    {"internal", internal, METH_NOARGS, nullptr},
    {"vec_to_array", vec_array, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// An m_size of -1 declares a module with no per-module state.
PyModuleDef def = {PyModuleDef_HEAD_INIT, "_qx_frame_probe", nullptr, -1, methods,
                   nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace qx::py

// PyModule_AddObjectRef takes its own reference, so the local references to the type and function
// are dropped either way; if either could not be made, no add is tried and the module is released.
extern "C" __attribute__((visibility("default"))) PyObject* PyInit__qx_frame_probe(void) {
    PyObject* m = PyModule_Create(&qx::py::def);
    if (!m) return nullptr;
    PyObject* t = qx::py::lock_probe_type();
    PyObject* f = qx::py::probe_sleep_function();
    const bool ok = t && f && PyModule_AddObjectRef(m, "LockProbe", t) == 0 &&
                    PyModule_AddObjectRef(m, "probe_sleep", f) == 0;
    Py_XDECREF(t);
    Py_XDECREF(f);
    if (!ok) {
        Py_DECREF(m);
        return nullptr;
    }
    return m;
}
