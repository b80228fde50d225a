// Mapping of native failures to Python exceptions.
#pragma once
#include "bindings/python/pyapi.hpp"

#include "core/core_error.hpp"

namespace qx::py {

// ValueError with the error's display text; returns nullptr.
PyObject* raise_core_error(const CoreError& e);
// CoreError or static text -> ValueError; an owned text -> the exception of
// its class with that text. Returns nullptr.
PyObject* raise_failure(const Failure& f);
// The error of a Result (a CoreError) or of an Outcome (any Failure).
inline PyObject* raise_error(const CoreError& e) { return raise_core_error(e); }
inline PyObject* raise_error(const Failure& f) { return raise_failure(f); }
// The module's internal-error exception (derived from BaseException); returns nullptr.
PyObject* raise_internal(const char* message);
// A result object could not be created: a pending MemoryError is raised as it
// is; otherwise a pending error is reported as unraisable and the internal
// error raised.
PyObject* result_creation_failed();
// Adds the note "while processing '{name}'" to the pending exception (if the
// note itself fails, the exception is raised without it).
void add_argument_note(const char* name);
// TypeError "'{}' object is not an instance of '{}'" (or "'None' is not an instance of '{}'").
void raise_not_instance(PyObject* obj, const char* expected);
// Qualified name of an object's type.
std::string type_qualname(PyObject* obj);
// Whether the pending exception is about something other than the value
// being read, and so reaches the caller as raised instead of being taken for
// that value's failure (or passed over, as a failing length hint is): an
// interrupt or exit (not an Exception), a failed allocation, a recursion
// overflow, or the borrow flag's RuntimeError met by a re-entrant call.
bool error_passes_through();
// Clears the pending exception unless it passes through; true when cleared.
bool clear_ordinary_error();

}  // namespace qx::py
