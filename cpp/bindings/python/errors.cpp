/*
 * Turns native failures into Python exceptions and sorts pending ones. raise_failure dispatches on
 * the Failure variant. raise_internal raises an InternalError type, derived from BaseException,
 * that is created on first use. result_creation_failed chooses between a pending MemoryError and
 * that internal error. add_argument_note adds a note naming the argument to the pending exception.
 * error_passes_through and clear_ordinary_error decide which pending exceptions must reach the
 * caller untouched. raise_core_error, raise_failure and raise_internal return nullptr, so a caller
 * can return their result directly.
 */
#include "bindings/python/errors.hpp"

#include <string>
#include <variant>

namespace qx::py {

namespace {
// The cached exception type, holding one strong reference for the rest of the process; nullptr
// until first needed.
PyObject* g_internal_error = nullptr;

PyObject* internal_error_type() {
    if (!g_internal_error) {
        // Deriving from BaseException keeps `except Exception` from catching it.
        PyObject* t = PyErr_NewExceptionWithDoc(
            "quorix._quorix.InternalError",
            "A broken internal invariant of quorix (a bug); never raised for bad input.",
            PyExc_BaseException, nullptr);
        if (!t) return nullptr;
        // The cache is checked again after the type is made; if it was filled meanwhile, the new
        // type is released and the cached one kept.
        if (!g_internal_error)
            g_internal_error = t;
        else
            Py_DECREF(t);
    }
    return g_internal_error;
}
}  // namespace

PyObject* raise_core_error(const CoreError& e) {
    PyErr_SetString(PyExc_ValueError, e.display().c_str());
    return nullptr;
}

namespace {
PyObject* exception_of(ErrorClass c) {
    switch (c) {
        case ErrorClass::Type: return PyExc_TypeError;
        case ErrorClass::Overflow: return PyExc_OverflowError;
        case ErrorClass::Runtime: return PyExc_RuntimeError;
        // Value, and any value outside the listed cases, ends at the ValueError below.
        case ErrorClass::Value: break;
    }
    return PyExc_ValueError;
}
}  // namespace

PyObject* raise_failure(const Failure& f) {
    if (const CoreError* e = std::get_if<CoreError>(&f)) return raise_core_error(*e);
    if (const OwnedError* e = std::get_if<OwnedError>(&f)) {
        // The message is built with its explicit size, so a text with embedded zero bytes is kept
        // whole; on failure the allocation error stays pending.
        PyObject* text = PyUnicode_FromStringAndSize(e->text.data(), static_cast<Py_ssize_t>(e->text.size()));
        if (!text) return nullptr;
        PyErr_SetObject(exception_of(e->cls), text);
        Py_DECREF(text);
        return nullptr;
    }
    const StaticError& s = std::get<StaticError>(f);
    // A null message becomes an empty text instead of being passed to PyErr_SetString.
    PyErr_SetString(PyExc_ValueError, s.message ? s.message : "");
    return nullptr;
}

PyObject* raise_internal(const char* message) {
    PyObject* t = internal_error_type();
    if (!t) return nullptr;
    PyErr_SetString(t, message && *message ? message : "quorix internal error");
    return nullptr;
}

PyObject* result_creation_failed() {
    // A failed allocation is no broken invariant: it stays the interpreter's
    // MemoryError, which `except Exception` catches and a retry may get past.
    if (PyErr_Occurred() && PyErr_ExceptionMatches(PyExc_MemoryError)) return nullptr;
    // PyErr_WriteUnraisable reports and clears any other pending error before the internal error
    // replaces it.
    if (PyErr_Occurred()) PyErr_WriteUnraisable(nullptr);
    return raise_internal("could not create a result object");
}

void add_argument_note(const char* name) {
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    if (!type) return;
    // Normalizing turns value into an exception instance that add_note can be called on; the
    // traceback is attached to it so it is kept.
    PyErr_NormalizeException(&type, &value, &tb);
    if (tb && value) PyException_SetTraceback(value, tb);
    // The note is made by the interpreter: a native string that failed to
    // allocate here would lose the fetched error and its references.
    if (value) {
        const Owned note{PyUnicode_FromFormat("while processing '%s'", name)};
        const Owned r{note ? PyObject_CallMethod(value, "add_note", "O", note.get()) : nullptr};
        // If making or adding the note fails, that new error is cleared, so only the fetched
        // exception is restored.
        if (!r) PyErr_Clear();
    }
    PyErr_Restore(type, value, tb);
}

std::string type_qualname(PyObject* obj) {
    const Owned q{PyType_GetQualName(Py_TYPE(obj))};
    // A name that cannot be read becomes '?', so building an error message never raises a second
    // error.
    if (!q) {
        PyErr_Clear();
        return "?";
    }
    Py_ssize_t n = 0;
    const char* s = PyUnicode_AsUTF8AndSize(q.get(), &n);
    if (!s) {
        PyErr_Clear();
        return "?";
    }
    return std::string(s, static_cast<std::size_t>(n));  // may throw: q is released all the same
}

namespace {
// RuntimeError "Already borrowed" / "Already mutably borrowed" (the exact class).
bool is_borrow_error() {
    if (!PyErr_ExceptionMatches(PyExc_RuntimeError)) return false;
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    bool borrow = false;
    // The exact class is required: a RuntimeError subclass with the same text is not taken for the
    // borrow error.
    if (type == PyExc_RuntimeError && value) {
        if (PyObject* text = PyObject_Str(value)) {
            // These are the two texts set_borrow_error sets; a failing str() is cleared and counts
            // as no match.
            borrow = PyUnicode_CompareWithASCIIString(text, "Already borrowed") == 0 ||
                     PyUnicode_CompareWithASCIIString(text, "Already mutably borrowed") == 0;
            Py_DECREF(text);
        } else {
            PyErr_Clear();
        }
    }
    PyErr_Restore(type, value, tb);
    return borrow;
}
}  // namespace

bool error_passes_through() {
    // Interrupts and exits, which are not Exception subclasses, pass through.
    if (!PyErr_ExceptionMatches(PyExc_Exception)) return true;
    if (PyErr_ExceptionMatches(PyExc_MemoryError) || PyErr_ExceptionMatches(PyExc_RecursionError)) return true;
    return is_borrow_error();
}

bool clear_ordinary_error() {
    if (error_passes_through()) return false;
    PyErr_Clear();
    return true;
}

void raise_not_instance(PyObject* obj, const char* expected) {
    // None gets its own wording instead of its type name.
    if (obj == Py_None) {
        PyErr_Format(PyExc_TypeError, "'None' is not an instance of '%s'", expected);
        return;
    }
    PyErr_Format(PyExc_TypeError, "'%s' object is not an instance of '%s'", type_qualname(obj).c_str(), expected);
}

}  // namespace qx::py
