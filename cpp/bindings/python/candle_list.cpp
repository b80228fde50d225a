#include "bindings/python/candle_list.hpp"

namespace qx::py {

PyObject* candle_to_tuple(const Candle& c) {
    PyObject* t = PyTuple_New(6);
    if (!t) return nullptr;
    const double v[5] = {c.open, c.high, c.low, c.close, c.volume};
    for (Py_ssize_t i = 0; i < 5; ++i) {
        PyObject* f = PyFloat_FromDouble(v[i]);
        if (!f) {
            Py_DECREF(t);
            return nullptr;
        }
        PyTuple_SetItem(t, i, f);
    }
    PyObject* ts = PyLong_FromLongLong(c.timestamp);
    if (!ts) {
        Py_DECREF(t);
        return nullptr;
    }
    PyTuple_SetItem(t, 5, ts);
    return t;
}

PyObject* candles_to_list(std::span<const Candle> candles) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(candles.size()));
    if (!list) return nullptr;
    // A long list of new tuples would set the collector scanning them again and
    // again while it grows; it is paused (if it was running) until the list is built.
    const bool paused = candles.size() >= 8192 && PyGC_Disable() != 0;
    struct Resume {
        bool on;
        ~Resume() {
            if (on) PyGC_Enable();
        }
    } resume{paused};
    for (std::size_t i = 0; i < candles.size(); ++i) {
        PyObject* t = candle_to_tuple(candles[i]);
        if (!t) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SetItem(list, static_cast<Py_ssize_t>(i), t);
    }
    return list;
}

}  // namespace qx::py
