// The non-template half of the call frame: compiled once, used by every class.
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include "bindings/python/frame.hpp"
#include "core/numeric.hpp"

namespace qx::py {

// The message depends only on the borrow kind that was refused: a refused shared borrow reports
// "Already mutably borrowed", and every other kind reports "Already borrowed".
void set_borrow_error(Borrow kind) {
    PyErr_SetString(PyExc_RuntimeError, kind == Borrow::Shared ? "Already mutably borrowed" : "Already borrowed");
}

// The bare rethrow means this must be called only from inside a catch handler. Each known
// exception becomes a Python error, and the returned null can be handed straight back to Python.
// std::bad_alloc becomes MemoryError, not an internal error with its text, and exceptions not
// derived from std::exception become an internal error with no message.
PyObject* map_current_exception() noexcept {
    try {
        throw;
    } catch (const InternalError& e) {
        return raise_internal(e.what());
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    } catch (const std::exception& e) {
        return raise_internal(e.what());
    } catch (...) {
        return raise_internal(nullptr);
    }
}

// n is set to the first length, or 0 when count is zero, which passes. It keeps that value even
// when the check fails. For example, lengths {3, 3, 4} set n to 3 and fail at index 2 with
// ValueError. A null mismatch_msg means a mismatch should be impossible, so it goes to
// internal_error instead.
bool equal_lengths(const std::size_t* lengths, std::size_t count, const char* mismatch_msg, std::size_t& n) {
    n = count ? lengths[0] : 0;
    for (std::size_t i = 1; i < count; ++i) {
        if (lengths[i] != n) {
            if (!mismatch_msg) internal_error("every column must be equally long");
            PyErr_SetString(PyExc_ValueError, mismatch_msg);
            return false;
        }
    }
    return true;
}

// cells_ receives a span over the new matrix's storage, so the caller writes the results in place.
// The call returns false when no matrix was created.
bool MatrixOutput::allocate(std::size_t rows, std::size_t cols) {
    matrix_ = new_matrix_to_fill(rows, cols, cells_);
    return matrix_ != nullptr;
}

// Hands the owned reference to the caller and leaves null behind, so a second call returns null.
PyObject* MatrixOutput::finish() { return std::exchange(matrix_, nullptr); }

// PyTuple_SetItem steals each float's reference. On failure, releasing the partly filled tuple
// also frees the floats already stored in it.
PyObject* doubles_to_tuple(const double* v, std::size_t n) {
    PyObject* t = PyTuple_New(static_cast<Py_ssize_t>(n));
    if (!t) return nullptr;
    for (std::size_t i = 0; i < n; ++i) {
        PyObject* item = PyFloat_FromDouble(v[i]);
        if (!item) {
            Py_DECREF(t);
            return nullptr;
        }
        PyTuple_SetItem(t, static_cast<Py_ssize_t>(i), item);
    }
    return t;
}

// Takes a shared borrow even though the text does not depend on state, so this call fails like
// every other read while the object is mutably borrowed.
PyObject* constant_text(std::intptr_t& borrow, const char* text) {
    BorrowGuard guard(borrow, Borrow::Shared);
    if (!guard.ok()) return nullptr;
    return result_to_py(text);
}

// The text starts as "Cls(" so that finish only has to append the closing parenthesis.
ReprText::ReprText(const char* cls) : s_(cls) { s_ += '('; }

namespace {
// A separator goes only before fields after the first. For example, fields a=1 and b=true give
// "Cls(a=1, b=true)" once finish runs.
void add_field(std::string& s, bool& first, const std::string& name, const std::string& text) {
    if (!first) s += ", ";
    first = false;
    s += name;
    s += '=';
    s += text;
}
}  // namespace

void ReprText::field(const std::string& name, double v) { add_field(s_, first_, name, format_double(v)); }
void ReprText::field(const std::string& name, std::uint64_t v) { add_field(s_, first_, name, std::to_string(v)); }
void ReprText::field(const std::string& name, std::int64_t v) { add_field(s_, first_, name, std::to_string(v)); }
// Booleans are written as lowercase true/false, not as Python's True/False.
void ReprText::field(const std::string& name, bool v) { add_field(s_, first_, name, v ? "true" : "false"); }
PyObject* ReprText::finish() {
    s_ += ')';
    return result_to_py(s_);
}

// The allocator is looked up through PyType_GetSlot rather than a struct field. nitems is 0
// because instances have a fixed basicsize.
PyObject* alloc_instance(PyTypeObject* type) {
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    return alloc(type, 0);
}

// The type is read before freeing because self is invalid afterwards. The final decref releases
// the reference that a heap-type instance holds on its type.
void free_instance(PyObject* self) {
    PyTypeObject* tp = Py_TYPE(self);
    auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(tp, Py_tp_free));
    free_fn(self);
    Py_DECREF(tp);
}

// ---------------------------------------------------------------- class builder

ClassBuilder::ClassBuilder(const char* cls, const char* signature, const char* doc, std::size_t basicsize,
                           void* dealloc, Signature& ctor_sig)
    : cls_(cls), tb_(cls, std::string(signature) + "\n--\n\n" + doc) {
    // The "name\n--\n\n" docstring prefix is the form from which Python derives
    // __text_signature__. The parsed constructor signature is returned through ctor_sig.
    ctor_sig = parse_signature(std::string(cls) + ".__new__()", signature);
    tb_.set_basicsize(basicsize);
    tb_.add_slot(Py_tp_dealloc, dealloc);
}

void ClassBuilder::method(const char* member, PyCFunction fn, const char* signature, const char* default_signature,
                          const char* doc, const char* equal_length, MethodRecord& rec) {
    // A null signature falls back to default_signature for both parsing and the docstring.
    const std::string sig = signature ? signature : default_signature;
    rec.sig = parse_signature(std::string(cls_) + "." + member + "()", sig);
    rec.equal_length = equal_length;
    tb_.add_method(member, fn, METH_FASTCALL | METH_KEYWORDS, sig + "\n--\n\n" + doc);
    // The parameters of batch are stored without the leading name, so "batch(xs, n)" leaves "(xs,
    // n)". batch_fast_like_batch reuses them, so it must run after batch has been registered.
    if (std::strcmp(member, "batch") == 0) {
        batch_params_ = sig.substr(std::strlen("batch"));
        batch_doc_ = doc;
        batch_equal_length_ = equal_length;
    }
}

void ClassBuilder::batch_fast_like_batch(PyCFunction fn, MethodRecord& rec) {
    const std::string sig = "batch_fast" + batch_params_;
    rec.sig = parse_signature(std::string(cls_) + ".batch_fast()", sig);
    rec.equal_length = batch_equal_length_;
    tb_.add_method("batch_fast", fn, METH_FASTCALL | METH_KEYWORDS, sig + "\n--\n\n" + batch_doc_);
}

void ClassBuilder::noargs(const char* name, PyCFunction fn, const char* doc) {
    tb_.add_method(name, fn, METH_NOARGS, std::string(name) + "($self)\n--\n\n" + doc);
}

void ClassBuilder::static_noargs(const char* name, PyCFunction fn) {
    tb_.add_method(name, fn, METH_NOARGS | METH_STATIC, std::string(name) + "()\n--\n\n");
}

// Only the first successful build is cached, with its own new reference. Later builds do not
// replace it.
PyObject* ClassBuilder::build(PyObject*& type_cache) {
    PyObject* t = tb_.build();
    if (t && !type_cache) type_cache = Py_NewRef(t);
    return t;
}

}  // namespace qx::py
