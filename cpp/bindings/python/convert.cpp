#include "bindings/python/convert.hpp"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "bindings/python/errors.hpp"

namespace qx::py {

bool convert(PyObject* o, double& out) {
    // Complex subclasses with a __float__ of their own (numpy's complex
    // scalars) would lose the imaginary part; they are refused as complex is.
    if (!PyFloat_CheckExact(o) && !PyLong_CheckExact(o) && PyComplex_Check(o)) {
        PyErr_SetString(PyExc_TypeError, "must be real number, not complex");
        return false;
    }
    double v = PyFloat_AsDouble(o);
    if (v == -1.0 && PyErr_Occurred()) return false;
    out = v;
    return true;
}

namespace {
// An int, or the result of __index__ (floats are refused with the interpreter's TypeError).
PyObject* as_index(PyObject* o) {
    if (PyLong_Check(o)) return Py_NewRef(o);
    return PyNumber_Index(o);
}

bool range_error(bool too_large) {
    PyErr_SetString(PyExc_OverflowError,
                    too_large ? "number too large to fit in target type" : "number too small to fit in target type");
    return false;
}

template <class T>
bool convert_narrow(PyObject* o, T& out) {
    std::int64_t v;
    if (!convert(o, v)) return false;
    if (v > static_cast<std::int64_t>(std::numeric_limits<T>::max())) return range_error(true);
    if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min())) return range_error(false);
    out = static_cast<T>(v);
    return true;
}
}  // namespace

bool convert(PyObject* o, std::uint64_t& out) {
    PyObject* i = as_index(o);
    if (!i) return false;
    unsigned long long v = PyLong_AsUnsignedLongLong(i);
    Py_DECREF(i);
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
    out = v;
    return true;
}

// `long` is 64 bits on the platforms we build for; PyLong_AsLong reads the
// digits directly, where PyLong_AsLongLong goes through a byte-array copy for
// every value above 2^30 (a millisecond timestamp is one). An overflow is
// reported by PyLong_AsLongLong, whose text callers see for 64-bit integers.
static_assert(sizeof(long) == sizeof(std::int64_t));

namespace {
bool read_int64(PyObject* i, std::int64_t& out) {
    long v = PyLong_AsLong(i);
    if (v == -1 && PyErr_Occurred()) {
        if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return false;
        PyErr_Clear();
        const long long w = PyLong_AsLongLong(i);
        if (w == -1 && PyErr_Occurred()) return false;
        v = static_cast<long>(w);
    }
    out = v;
    return true;
}
}  // namespace

bool convert(PyObject* o, std::int64_t& out) {
    if (PyLong_CheckExact(o)) return read_int64(o, out);
    PyObject* i = as_index(o);
    if (!i) return false;
    const bool ok = read_int64(i, out);
    Py_DECREF(i);
    return ok;
}

bool convert(PyObject* o, std::uint32_t& out) {
    std::int64_t v;
    if (!convert(o, v)) return false;  // beyond 64 bits: the interpreter's own OverflowError
    if (v > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) return range_error(true);
    if (v < 0) return range_error(false);
    out = static_cast<std::uint32_t>(v);
    return true;
}

bool convert(PyObject* o, std::int32_t& out) { return convert_narrow(o, out); }
bool convert(PyObject* o, std::uint8_t& out) { return convert_narrow(o, out); }

namespace {
bool is_numpy_bool(PyObject* o) {
    PyTypeObject* t = Py_TYPE(o);
    PyObject* mod = PyObject_GetAttrString(reinterpret_cast<PyObject*>(t), "__module__");
    if (!mod) {
        PyErr_Clear();
        return false;
    }
    bool ok = PyUnicode_Check(mod) && PyUnicode_CompareWithASCIIString(mod, "numpy") == 0;
    Py_DECREF(mod);
    if (!ok) return false;
    PyObject* q = PyType_GetQualName(t);
    if (!q) {
        PyErr_Clear();
        return false;
    }
    ok = PyUnicode_CompareWithASCIIString(q, "bool_") == 0 || PyUnicode_CompareWithASCIIString(q, "bool") == 0;
    Py_DECREF(q);
    return ok;
}
}  // namespace

bool convert(PyObject* o, bool& out) {
    if (PyBool_Check(o)) {
        out = o == Py_True;
        return true;
    }
    if (is_numpy_bool(o)) {
        int r = PyObject_IsTrue(o);
        if (r < 0) return false;
        out = r != 0;
        return true;
    }
    raise_not_instance(o, "bool");
    return false;
}

bool convert(PyObject* o, std::string& out) {
    if (!PyUnicode_Check(o)) {
        raise_not_instance(o, "str");
        return false;
    }
    Py_ssize_t n = 0;
    const char* s = PyUnicode_AsUTF8AndSize(o, &n);
    if (!s) return false;
    out.assign(s, static_cast<std::size_t>(n));
    return true;
}

bool convert(PyObject* o, std::string_view& out) {
    if (!PyUnicode_Check(o)) {
        raise_not_instance(o, "str");
        return false;
    }
    Py_ssize_t n = 0;
    const char* s = PyUnicode_AsUTF8AndSize(o, &n);
    if (!s) return false;
    out = std::string_view(s, static_cast<std::size_t>(n));
    return true;
}

bool parse_default(const std::string& t, double& out) {
    out = std::strtod(t.c_str(), nullptr);
    return true;
}
bool parse_default(const std::string& t, std::uint64_t& out) {
    out = std::strtoull(t.c_str(), nullptr, 10);
    return true;
}
bool parse_default(const std::string& t, std::int64_t& out) {
    out = std::strtoll(t.c_str(), nullptr, 10);
    return true;
}
bool parse_default(const std::string& t, std::uint32_t& out) {
    out = static_cast<std::uint32_t>(std::strtoul(t.c_str(), nullptr, 10));
    return true;
}
bool parse_default(const std::string& t, std::int32_t& out) {
    out = static_cast<std::int32_t>(std::strtol(t.c_str(), nullptr, 10));
    return true;
}
bool parse_default(const std::string& t, std::uint8_t& out) {
    out = static_cast<std::uint8_t>(std::strtoul(t.c_str(), nullptr, 10));
    return true;
}
bool parse_default(const std::string& t, bool& out) {
    out = t == "True";
    return true;
}
bool parse_default(const std::string& t, std::string& out) {
    // Quoted string defaults: 'x' or "x".
    if (t.size() >= 2 && (t.front() == '\'' || t.front() == '"'))
        out = t.substr(1, t.size() - 2);
    else
        out = t;
    return true;
}

namespace {
constexpr const char* CANDLE_SHAPE =
    "candle must be a 6-tuple (open, high, low, close, volume, timestamp) or a dict";

bool candle_shape_error() {
    PyErr_SetString(PyExc_TypeError, CANDLE_SHAPE);
    return false;
}

// The fields are written straight into `out`: building a Result<Candle> and
// copying it out made the compiler store the record in 8-byte halves and reload
// it in 16-byte pieces, a store-forwarding stall on every update(candle).
bool finish_candle(double o, double h, double l, double c, double v, std::int64_t ts, Candle& out) {
    if (const char* m = candle_problem(o, h, l, c, v)) {
        raise_core_error(CoreError::invalid_candle(m));
        return false;
    }
    out.open = o;
    out.high = h;
    out.low = l;
    out.close = c;
    out.volume = v;
    out.timestamp = ts;
    return true;
}

// The keys of a candle dict in reading order ("timestamp" first), made once
// for the process and kept: making six strings on every update(dict) cost
// several times the lookups themselves. Interned, so the literal keys of the
// caller's dict are these very objects.
constexpr const char* CANDLE_KEYS[6] = {"timestamp", "open", "high", "low", "close", "volume"};
PyObject* g_candle_keys[6] = {};

PyObject* const* candle_keys() {
    if (g_candle_keys[5]) [[likely]]
        return g_candle_keys;
    PyObject* made[6] = {};
    for (int i = 0; i < 6; ++i) {
        made[i] = PyUnicode_InternFromString(CANDLE_KEYS[i]);
        if (!made[i]) {
            for (int j = 0; j < i; ++j) Py_DECREF(made[j]);
            return nullptr;
        }
    }
    if (g_candle_keys[5]) {  // filled meanwhile (another thread, while this one allocated)
        for (PyObject* k : made) Py_DECREF(k);
    } else {
        for (int i = 0; i < 6; ++i) g_candle_keys[i] = made[i];
    }
    return g_candle_keys;
}

// A required price or volume key of a candle dict.
bool candle_dict_field(PyObject* d, PyObject* key, const char* name, double& out) {
    PyObject* v = PyDict_GetItemWithError(d, key);  // borrowed; the dict's own table
    if (!v) {
        if (!PyErr_Occurred()) PyErr_Format(PyExc_ValueError, "candle missing key '%s'", name);
        return false;
    }
    Py_INCREF(v);
    bool ok = convert(v, out);
    Py_DECREF(v);
    return ok;
}

// A tuple field that did not convert. The field's own failure (a value that is
// not a number) gives way to the candle's shape text; what is not about the
// value passes through as raised, by the one rule every argument follows
// (error_passes_through): an interrupt or exit, a failed allocation, a
// recursion overflow, the borrow flag's error.
bool candle_field_failed() {
    if (!clear_ordinary_error()) return false;
    return candle_shape_error();
}
}  // namespace

bool extract_candle(PyObject* obj, Candle& out) {
    if (PyTuple_Check(obj)) {
        // One unpacking call fetches all six items (borrowed) where separate
        // size and item calls cost seven trips into the interpreter per candle.
        PyObject* it[6];
        if (!PyArg_UnpackTuple(obj, "candle", 6, 6, &it[0], &it[1], &it[2], &it[3], &it[4], &it[5])) {
            PyErr_Clear();
            return candle_shape_error();
        }
        double f[5];
        for (int i = 0; i < 5; ++i) {
            f[i] = PyFloat_AsDouble(it[i]);
            if (f[i] == -1.0 && PyErr_Occurred()) return candle_field_failed();
        }
        std::int64_t ts;
        if (!convert(it[5], ts)) return candle_field_failed();
        return finish_candle(f[0], f[1], f[2], f[3], f[4], ts, out);
    }
    if (PyDict_Check(obj)) {
        PyObject* const* keys = candle_keys();
        if (!keys) return false;
        std::int64_t ts = 0;
        PyObject* tv = PyDict_GetItemWithError(obj, keys[0]);
        if (tv) {
            Py_INCREF(tv);
            bool ok = convert(tv, ts);
            Py_DECREF(tv);
            if (!ok) return false;
        } else if (PyErr_Occurred()) {
            return false;
        }
        double f[5];
        for (int i = 0; i < 5; ++i)
            if (!candle_dict_field(obj, keys[i + 1], CANDLE_KEYS[i + 1], f[i])) return false;
        return finish_candle(f[0], f[1], f[2], f[3], f[4], ts, out);
    }
    return candle_shape_error();
}

}  // namespace qx::py
