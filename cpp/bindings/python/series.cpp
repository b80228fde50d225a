#include "bindings/python/series.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "bindings/python/convert.hpp"
#include "bindings/python/errors.hpp"
#include "core/numeric.hpp"

namespace qx::py {

namespace {

constexpr Py_ssize_t IN_PLACE_MIN = 8192;

PyObject* g_array_type = nullptr;
PyObject* g_numpy_type = nullptr;  // strong reference once recognised
PyObject* g_template = nullptr;    // array('d', [0.0])

bool str_attr_equals(PyObject* obj, const char* attr, const char* expected) {
    PyObject* v = PyObject_GetAttrString(obj, attr);
    if (!v) {
        PyErr_Clear();
        return false;
    }
    bool ok = PyUnicode_Check(v) && PyUnicode_CompareWithASCIIString(v, expected) == 0;
    if (PyErr_Occurred()) PyErr_Clear();
    Py_DECREF(v);
    return ok;
}

// numpy's own ndarray type, recognised by its module and name, never imported.
// The type is cached only once an instance has exported a float64 buffer, so a
// look-alike class cannot take the place of the real one.
bool is_numpy_ndarray(PyTypeObject* t) {
    PyObject* to = reinterpret_cast<PyObject*>(t);
    if (g_numpy_type) return to == g_numpy_type;
    return str_attr_equals(to, "__module__", "numpy") && str_attr_equals(to, "__qualname__", "ndarray");
}

enum class Kind { Float, Signed, Unsigned, Unsupported };

// "d", "<d", "=d", "@d" ...: the item size decides the width, the letter the kind.
Kind parse_format(const char* fmt, Py_ssize_t itemsize) {
    if (!fmt) fmt = "B";
    const std::size_t len = std::strlen(fmt);
    char letter;
    if (len == 1)
        letter = fmt[0];
    else if (len == 2 && (fmt[0] == '<' || fmt[0] == '=' || fmt[0] == '@'))
        letter = fmt[1];
    else
        return Kind::Unsupported;
    if (std::strchr("bhilqn", letter)) {
        if (itemsize == 1 || itemsize == 2 || itemsize == 4 || itemsize == 8) return Kind::Signed;
        return Kind::Unsupported;
    }
    if (std::strchr("BHILQN", letter)) {
        if (itemsize == 1 || itemsize == 2 || itemsize == 4 || itemsize == 8) return Kind::Unsigned;
        return Kind::Unsupported;
    }
    if (letter == 'd' || letter == 'f') {
        if (itemsize == 4 || itemsize == 8) return Kind::Float;
        return Kind::Unsupported;
    }
    return Kind::Unsupported;
}

// Integer items of 1, 2, 4 or 8 bytes in native byte order.
std::int64_t read_signed(const char* p, Py_ssize_t size) {
    switch (size) {
        case 1: { std::int8_t v; std::memcpy(&v, p, 1); return v; }
        case 2: { std::int16_t v; std::memcpy(&v, p, 2); return v; }
        case 4: { std::int32_t v; std::memcpy(&v, p, 4); return v; }
        default: { std::int64_t v; std::memcpy(&v, p, 8); return v; }
    }
}

std::uint64_t read_unsigned(const char* p, Py_ssize_t size) {
    switch (size) {
        case 1: { std::uint8_t v; std::memcpy(&v, p, 1); return v; }
        case 2: { std::uint16_t v; std::memcpy(&v, p, 2); return v; }
        case 4: { std::uint32_t v; std::memcpy(&v, p, 4); return v; }
        default: { std::uint64_t v; std::memcpy(&v, p, 8); return v; }
    }
}

double read_item_as_double(const char* p, Kind k, Py_ssize_t size) {
    switch (k) {
        case Kind::Float:
            if (size == 4) {
                float f;
                std::memcpy(&f, p, 4);
                return static_cast<double>(f);
            } else {
                double d;
                std::memcpy(&d, p, 8);
                return d;
            }
        case Kind::Signed: return static_cast<double>(read_signed(p, size));
        default: return static_cast<double>(read_unsigned(p, size));
    }
}

// One integer item as a signed 64-bit value; false when an unsigned 64-bit item does not fit.
bool read_int_item(const char* p, Kind k, Py_ssize_t size, std::int64_t& out) {
    if (k == Kind::Signed) {
        out = read_signed(p, size);
        return true;
    }
    const std::uint64_t v = read_unsigned(p, size);
    if (v > static_cast<std::uint64_t>(INT64_MAX)) return false;
    out = static_cast<std::int64_t>(v);
    return true;
}

// "Zd", "<Zf", ...: complex items, whose elements would otherwise be read one
// by one through a conversion that drops the imaginary part.
bool is_complex_format(const char* fmt) {
    if (!fmt) return false;
    if (*fmt && std::strchr("<>=@!", *fmt)) ++fmt;
    return *fmt == 'Z';
}

// A one-dimensional buffer with a supported format. Lists and tuples are never
// read as buffers. Returns false (no error set) when the object has none (an
// error that passes through stays set); with
// `refuse_complex`, a buffer of complex items is false with TypeError set, as
// a complex number is for a float.
bool get_buffer(PyObject* obj, Py_buffer& view, Kind& kind, bool refuse_complex = false) {
    if (PyList_Check(obj) || PyTuple_Check(obj)) return false;
    if (PyObject_GetBuffer(obj, &view, PyBUF_FULL_RO) != 0) {
        clear_ordinary_error();  // what passes through stays set for the caller
        return false;
    }
    if (refuse_complex && is_complex_format(view.format)) {
        PyBuffer_Release(&view);
        PyErr_SetString(PyExc_TypeError, "must be real number, not complex");
        return false;
    }
    kind = parse_format(view.format, view.itemsize);
    if (view.ndim != 1 || view.suboffsets != nullptr || kind == Kind::Unsupported) {
        PyBuffer_Release(&view);
        return false;
    }
    return true;
}

// Releases a buffer view when it goes: on every path, a failed copy out of it included.
struct ViewRelease {
    Py_buffer& view;
    ~ViewRelease() { PyBuffer_Release(&view); }
};

template <class F>
void for_each_item(const Py_buffer& view, F&& f) {
    const Py_ssize_t n = view.shape ? view.shape[0] : view.len / view.itemsize;
    const Py_ssize_t stride = view.strides ? view.strides[0] : view.itemsize;
    const char* base = static_cast<const char*>(view.buf);
    for (Py_ssize_t i = 0; i < n; ++i) f(base + i * stride);
}

bool refuse_str() {
    PyErr_SetString(PyExc_TypeError, "a str cannot be read as a sequence of numbers");
    return false;
}

// Any sequence but a str: reserves `len` items when the length is known, then
// hands every element to `item` (a borrowed reference) until it fails. The
// iterator and the element are owned here: `item` may throw (std::bad_alloc
// while the values grow), and neither may outlive the call.
template <class Reserve, class Item>
bool for_each_element(PyObject* obj, Reserve&& reserve, Item&& item) {
    if (PyUnicode_Check(obj)) return refuse_str();
    if (!PySequence_Check(obj)) {
        raise_not_instance(obj, "Sequence");
        return false;
    }
    // The length is only a hint (a sequence may report any length): a hint
    // beyond what is plausibly real is not reserved, the reader grows instead.
    // A length that fails is no hint, unless the failure is not about the
    // length (an interrupt, an exit, ...): that one is the call's.
    const Py_ssize_t hint = PyObject_Size(obj);
    if (hint < 0) {
        if (!clear_ordinary_error()) return false;
    } else {
        reserve(std::min<std::size_t>(static_cast<std::size_t>(hint), std::size_t{1} << 20));
    }
    const Owned it{PyObject_GetIter(obj)};
    if (!it) return false;
    while (const Owned element{PyIter_Next(it.get())})
        if (!item(element.get())) return false;
    return !PyErr_Occurred();
}

// An exact array.array of typecode `typecode` (none when null) or a numpy
// array, one-dimensional, whose items are `letter` in native order: its
// buffer (false, with no error set, for anything else). Item by item, such
// an array gives the same values as its buffer.
bool exact_array_view(PyObject* obj, const char* typecode, char letter, Py_ssize_t itemsize, Py_buffer& view) {
    PyTypeObject* t = Py_TYPE(obj);
    PyObject* at = g_array_type;
    if (at && reinterpret_cast<PyObject*>(t) == at) {
        if (!typecode || !str_attr_equals(obj, "typecode", typecode)) return false;
    } else if (!is_numpy_ndarray(t)) {
        return false;
    }
    if (PyObject_GetBuffer(obj, &view, PyBUF_FORMAT | PyBUF_STRIDES) != 0) {
        PyErr_Clear();
        return false;
    }
    const char* f = view.format ? view.format : "B";
    if (f[0] == '<' || f[0] == '=' || f[0] == '@') ++f;
    if (view.ndim != 1 || view.itemsize != itemsize || f[0] != letter || f[1] != '\0') {
        PyBuffer_Release(&view);
        return false;
    }
    return true;
}

// Any sequence of numbers, element by element with the float conversion.
// Lists and tuples are read by index (floats directly), float64 arrays
// through their buffer: the same values, without an object per item.
bool read_sequence(PyObject* obj, std::vector<double>& out) {
    const bool list = PyList_CheckExact(obj);
    if (list || PyTuple_CheckExact(obj)) {
        auto size = [&] { return list ? PyList_Size(obj) : PyTuple_Size(obj); };
        if (out.empty()) out.reserve(static_cast<std::size_t>(size()));
        // the size is read again each time: a conversion may shrink a list
        for (Py_ssize_t i = 0; i < size(); ++i) {
            PyObject* e = list ? PyList_GetItem(obj, i) : PyTuple_GetItem(obj, i);
            if (PyFloat_CheckExact(e)) {
                out.push_back(PyFloat_AsDouble(e));
                continue;
            }
            Py_INCREF(e);
            double v;
            const bool ok = convert(e, v);
            Py_DECREF(e);
            if (!ok) return false;
            out.push_back(v);
        }
        return true;
    }
    Py_buffer view;
    if (exact_array_view(obj, "d", 'd', 8, view)) {
        const ViewRelease release{view};
        if (out.empty()) out.reserve(static_cast<std::size_t>(view.shape[0]));
        for_each_item(view, [&](const char* p) {
            double v;
            std::memcpy(&v, p, 8);
            out.push_back(v);
        });
        return true;
    }
    return for_each_element(
        obj, [&](std::size_t n) {
            if (out.empty()) out.reserve(n);
        },
        [&](PyObject* e) {
            double v;
            if (!convert(e, v)) return false;
            out.push_back(v);
            return true;
        });
}

}  // namespace

PyObject* array_type() {
    if (!g_array_type) {
        PyObject* mod = PyImport_ImportModule("array");
        if (!mod) return nullptr;
        PyObject* t = PyObject_GetAttrString(mod, "array");
        Py_DECREF(mod);
        if (!t) return nullptr;
        if (!g_array_type)
            g_array_type = t;
        else
            Py_DECREF(t);
    }
    return g_array_type;
}

bool read_series_copy(PyObject* obj, std::vector<double>& out) {
    Py_buffer view;
    Kind kind;
    if (get_buffer(obj, view, kind, true)) {
        const ViewRelease release{view};
        const Py_ssize_t n = view.shape ? view.shape[0] : view.len / view.itemsize;
        out.resize(static_cast<std::size_t>(n));
        std::size_t i = 0;
        const Py_ssize_t size = view.itemsize;
        for_each_item(view, [&](const char* p) { out[i++] = read_item_as_double(p, kind, size); });
        return true;
    }
    if (PyErr_Occurred()) return false;
    return read_sequence(obj, out);
}

namespace {
// The one format letter of an 8-byte item in native order ("d", "<q", "=l", ...).
bool native_8byte(const Py_buffer& v, const char* letters) {
    const char* f = v.format ? v.format : "B";
    if (f[0] == '<' || f[0] == '=' || f[0] == '@') ++f;
    return v.itemsize == 8 && v.ndim == 1 && f[0] != '\0' && f[1] == '\0' && std::strchr(letters, f[0]);
}

// Takes a read-only view of a large exact array.array of one of `typecodes`
// or numpy array whose items are 8-byte `letters` in native order, aligned:
// the export is held until the view is released, so the array cannot be
// resized or freed under it, and collection (with its finalisers) is paused
// meanwhile (`gc_paused` says whether this call paused it). False when the
// object cannot be read in place.
bool view_in_place(PyObject* obj, const char* const* typecodes, const char* letters, Py_buffer& view,
                   bool& gc_paused) {
    PyTypeObject* t = Py_TYPE(obj);
    PyObject* at = array_type();
    if (!at) {
        PyErr_Clear();
        return false;
    }
    if (reinterpret_cast<PyObject*>(t) == at) {
        bool known = false;
        for (const char* const* c = typecodes; *c && !known; ++c) known = str_attr_equals(obj, "typecode", *c);
        if (!known) return false;
    } else if (!is_numpy_ndarray(t)) {
        return false;
    }
    const Py_ssize_t n = PyObject_Size(obj);
    if (n < 0) {
        PyErr_Clear();
        return false;
    }
    if (n < IN_PLACE_MIN) return false;
    // No collection (and so no finaliser) runs while a large input is read in place.
    gc_paused = PyGC_Disable() != 0;
    if (PyObject_GetBuffer(obj, &view, PyBUF_FORMAT | PyBUF_C_CONTIGUOUS) != 0) {
        PyErr_Clear();
        return false;
    }
    const bool aligned = view.len == 0 || (reinterpret_cast<std::uintptr_t>(view.buf) % 8 == 0);
    if (!native_8byte(view, letters) || !aligned) {
        PyBuffer_Release(&view);
        return false;
    }
    if (reinterpret_cast<PyObject*>(t) != at && !g_numpy_type) g_numpy_type = Py_NewRef(reinterpret_cast<PyObject*>(t));
    return true;
}
}  // namespace

bool SeriesArg::try_in_place(PyObject* obj) {
    static const char* const typecodes[] = {"d", nullptr};
    if (!view_in_place(obj, typecodes, "d", view_, gc_paused_)) return false;
    has_view_ = true;
    data_ = static_cast<const double*>(view_.buf);
    n_ = static_cast<std::size_t>(view_.len / 8);
    return true;
}

bool SeriesArg::extract(PyObject* obj, const char* name) {
    if (try_in_place(obj)) return true;
    if (!read_series_copy(obj, owned_)) {
        add_argument_note(name);
        release();
        return false;
    }
    data_ = owned_.data();
    n_ = owned_.size();
    return true;
}

void SeriesArg::release() {
    if (has_view_) {
        PyBuffer_Release(&view_);
        has_view_ = false;
    }
    if (gc_paused_) {
        PyGC_Enable();
        gc_paused_ = false;
    }
    owned_ = std::vector<double>();
    data_ = nullptr;
    n_ = 0;
}

bool extract_timestamps(PyObject* obj, const char* name, std::vector<std::int64_t>& out) {
    Py_buffer view;
    Kind kind;
    if (get_buffer(obj, view, kind)) {
        const ViewRelease release{view};  // a copy that fails for want of memory included
        if (kind == Kind::Signed || kind == Kind::Unsigned) {
            const Py_ssize_t n = view.shape ? view.shape[0] : view.len / view.itemsize;
            const bool contiguous = !view.strides || view.strides[0] == view.itemsize;
            if (kind == Kind::Signed && view.itemsize == 8 && contiguous) {
                // int64 items are the column already: one copy, no per-item reads.
                out.resize(static_cast<std::size_t>(n));
                if (n) std::memcpy(out.data(), view.buf, static_cast<std::size_t>(n) * 8);
                return true;
            }
            out.reserve(static_cast<std::size_t>(n));
            bool fits = true;
            for_each_item(view, [&](const char* p) {
                std::int64_t v;
                if (fits && (fits = read_int_item(p, kind, view.itemsize, v))) out.push_back(v);
            });
            if (fits) return true;
            out.clear();  // read again as a sequence, where the large item fails the conversion
        }
    } else if (PyErr_Occurred()) {
        add_argument_note(name);
        return false;
    }
    const bool ok = for_each_element(
        obj, [&](std::size_t n) { out.reserve(n); },
        [&](PyObject* e) {
            std::int64_t v;
            if (!convert(e, v)) return false;
            out.push_back(v);
            return true;
        });
    if (!ok) {
        add_argument_note(name);
        out.clear();
    }
    return ok;
}

bool TimestampArg::extract(PyObject* obj, const char* name) {
    // Signed 64-bit items (array('q'), array('l') where long has 8 bytes, numpy int64).
    static const char* const typecodes[] = {"q", sizeof(long) == 8 ? "l" : "q", nullptr};
    if (view_in_place(obj, typecodes, sizeof(long) == 8 ? "ql" : "q", view_, gc_paused_)) {
        has_view_ = true;
        data_ = static_cast<const std::int64_t*>(view_.buf);
        n_ = static_cast<std::size_t>(view_.len / 8);
        return true;
    }
    if (!extract_timestamps(obj, name, owned_)) {
        release();
        return false;
    }
    data_ = owned_.data();
    n_ = owned_.size();
    return true;
}

void TimestampArg::release() {
    if (has_view_) {
        PyBuffer_Release(&view_);
        has_view_ = false;
    }
    if (gc_paused_) {
        PyGC_Enable();
        gc_paused_ = false;
    }
    data_ = nullptr;
    n_ = 0;
}

bool extract_float_sequence(PyObject* obj, const char* name, std::vector<double>& out) {
    if (read_sequence(obj, out)) return true;
    add_argument_note(name);
    return false;
}

bool extract_bool_sequence(PyObject* obj, const char* name, std::vector<bool>& out) {
    if (PyList_CheckExact(obj)) {  // the common list of Python bools, by index
        bool all_bools = true;
        const Py_ssize_t n = PyList_Size(obj);
        out.reserve(static_cast<std::size_t>(n));
        for (Py_ssize_t i = 0; i < n && all_bools; ++i) {
            PyObject* e = PyList_GetItem(obj, i);
            all_bools = PyBool_Check(e);
            if (all_bools) out.push_back(e == Py_True);
        }
        if (all_bools) return true;
        out.clear();
    }
    Py_buffer view;
    if (exact_array_view(obj, nullptr, '?', 1, view)) {  // a numpy bool array: its items are numpy bools
        const ViewRelease release{view};
        out.reserve(static_cast<std::size_t>(view.shape[0]));
        for_each_item(view, [&](const char* p) { out.push_back(*p != 0); });
        return true;
    }
    const bool ok = for_each_element(
        obj, [&](std::size_t n) { out.reserve(n); },
        [&](PyObject* e) {
            bool v;
            if (!convert(e, v)) return false;
            out.push_back(v);
            return true;
        });
    if (!ok) add_argument_note(name);
    return ok;
}

bool extract_snapshots(PyObject* obj, const char* name, BookSnapshots& out) {
    const bool ok = for_each_element(
        obj, [&](std::size_t n) { out.reserve(n); },
        [&](PyObject* e) {
            if (!PyTuple_Check(e)) {
                raise_not_instance(e, "tuple");
                return false;
            }
            if (PyTuple_Size(e) != 4) {
                PyErr_Format(PyExc_ValueError, "expected tuple of length 4, but got tuple of length %zd",
                             PyTuple_Size(e));
                return false;
            }
            for (Py_ssize_t k = 0; k < 4; ++k) {
                if (!read_sequence(PyTuple_GetItem(e, k), out.values())) return false;
                out.end_ladder();
            }
            return true;
        });
    if (!ok) {
        add_argument_note(name);
        out.clear();
    }
    return ok;
}

namespace {
// Appends the flags of `obj`. Only the first run of a vector reserves: a
// reservation per appended run would re-allocate on every run.
bool read_flags(PyObject* obj, std::vector<Flag>& out) {
    return for_each_element(
        obj, [&](std::size_t n) { if (out.empty()) out.reserve(n); },
        [&](PyObject* e) {
            bool v;
            if (!convert(e, v)) return false;
            out.push_back(v ? Flag::on : Flag::off);
            return true;
        });
}

bool read_numbers(PyObject* obj, std::vector<double>& out, std::vector<double>& scratch) {
    scratch.clear();
    if (!read_series_copy(obj, scratch)) return false;
    out.insert(out.end(), scratch.begin(), scratch.end());
    return true;
}

template <class T, class ReadTick>
bool read_tick_runs(PyObject* obj, const char* name, TickRuns<T>& out, ReadTick&& read_tick) {
    const bool ok = for_each_element(
        obj, [&](std::size_t n) { out.ends.reserve(n); },
        [&](PyObject* e) {
            if (!read_tick(e)) return false;
            out.end_tick();
            return true;
        });
    if (!ok) {
        add_argument_note(name);
        out = TickRuns<T>();
    }
    return ok;
}
}  // namespace

bool extract_flags(PyObject* obj, const char* name, std::vector<Flag>& out) {
    if (read_flags(obj, out)) return true;
    add_argument_note(name);
    out.clear();
    return false;
}

bool extract_tick_runs(PyObject* obj, const char* name, TickRuns<double>& out) {
    std::vector<double> scratch;
    return read_tick_runs(obj, name, out, [&](PyObject* e) { return read_numbers(e, out.values, scratch); });
}

bool extract_tick_runs(PyObject* obj, const char* name, TickRuns<Flag>& out) {
    return read_tick_runs(obj, name, out, [&](PyObject* e) { return read_flags(e, out.values); });
}

// ---------------------------------------------------------------- output arrays

namespace {
PyObject* output_template() {
    if (!g_template) {
        PyObject* at = array_type();
        if (!at) return nullptr;
        PyObject* t = PyObject_CallFunction(at, "s[d]", "d", 0.0);
        if (!t) return nullptr;
        if (!g_template)
            g_template = t;
        else
            Py_DECREF(t);
    }
    return g_template;
}
}  // namespace

OutputArray::~OutputArray() {
    if (has_view_) PyBuffer_Release(&view_);
    Py_XDECREF(array_);
}

bool OutputArray::allocate(std::size_t n) {
    n_ = n;
    // The interpreters this module is built for are all 3.11 or newer: repeat
    // a one-element template to get a zero-filled array of n doubles.
    PyObject* tmpl = output_template();
    if (!tmpl) return false;
    if (n > static_cast<std::size_t>(PY_SSIZE_T_MAX / 8)) {
        PyErr_NoMemory();
        return false;
    }
    PyObject* count = PyLong_FromSize_t(n);
    if (!count) return false;
    array_ = PyNumber_Multiply(tmpl, count);
    Py_DECREF(count);
    if (!array_) return false;
    if (PyObject_GetBuffer(array_, &view_, PyBUF_WRITABLE | PyBUF_FORMAT) != 0) {
        PyErr_Clear();
        Py_CLEAR(array_);
    } else {
        has_view_ = true;
        if (static_cast<std::size_t>(view_.len) != n * 8 ||
            (n != 0 && reinterpret_cast<std::uintptr_t>(view_.buf) % 8 != 0)) {
            PyBuffer_Release(&view_);
            has_view_ = false;
            Py_CLEAR(array_);
        }
    }
    if (!array_) {
        // No presized array: compute into native memory and build the array from bytes.
        fallback_.assign(n, 0.0);
        data_ = fallback_.data();
        return true;
    }
    data_ = static_cast<double*>(view_.buf);
    return true;
}

PyObject* OutputArray::finish() {
    if (has_view_) {
        PyBuffer_Release(&view_);
        has_view_ = false;
        PyObject* r = array_;
        array_ = nullptr;
        return r;
    }
    PyObject* bytes = PyBytes_FromStringAndSize(reinterpret_cast<const char*>(fallback_.data()),
                                                static_cast<Py_ssize_t>(fallback_.size() * 8));
    if (!bytes) return nullptr;
    PyObject* at = array_type();
    PyObject* r = at ? PyObject_CallFunction(at, "sO", "d", bytes) : nullptr;
    Py_DECREF(bytes);
    return r;
}

PyObject* vec_to_array(std::span<const double> values) {
    OutputArray out;
    if (!out.allocate(values.size())) return nullptr;
    if (!values.empty()) std::memcpy(out.span().data(), values.data(), values.size() * sizeof(double));
    return out.finish();
}

std::size_t checked_rows(std::size_t rows, std::size_t cols) { return checked_mul(rows, cols); }

bool load_series_types() { return array_type() != nullptr && output_template() != nullptr; }

}  // namespace qx::py

namespace qx::py {

void advise_huge_pages(void* p, std::size_t bytes) noexcept {
    constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{1} << 21;
    if (bytes < 2 * HUGE_PAGE) return;
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(p) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(HUGE_PAGE - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace qx::py
