// Argument matching against a method's text signature.
#include <cstring>
#include <string>

#include "bindings/python/frame.hpp"

namespace qx::py {

namespace {
// Only space characters are stripped, not tabs. An empty or all-space string leaves a at npos and
// returns empty. Otherwise b is found as well and the span from a to b is kept, so "  period=6 "
// becomes "period=6".
std::string trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(' ');
    std::size_t b = s.find_last_not_of(' ');
    if (a == std::string::npos) return "";
    return s.substr(a, b - a + 1);
}

// 'a' / 'a' and 'b' / 'a', 'b', and 'c'
std::string quoted_list(const std::vector<std::string>& names) {
    std::string s;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            // The two-name case is tested first, so a pair never gets a comma. An empty list
            // returns an empty string.
            if (names.size() == 2)
                s += " and ";
            else if (i + 1 == names.size())
                s += ", and ";
            else
                s += ", ";
        }
        s += "'" + names[i] + "'";
    }
    return s;
}

// This always returns false, so match_core can report the error and fail in one statement. The
// wording follows Python's own argument errors: with sig.required 1 and three params, passing 4
// gives "takes from 1 to 3 positional arguments but 4 were given".
bool too_many(const Signature& sig, Py_ssize_t given) {
    const std::size_t total = sig.params.size();
    const char* verb = given == 1 ? "was" : "were";
    if (sig.required == total)
        PyErr_Format(PyExc_TypeError, "%s takes %zu positional arguments but %zd %s given", sig.head.c_str(), total,
                     given, verb);
    else
        PyErr_Format(PyExc_TypeError, "%s takes from %zu to %zu positional arguments but %zd %s given",
                     sig.head.c_str(), sig.required, total, given, verb);
    return false;
}

// Shared by both call shapes: keyword names and values given as arrays.
bool match_core(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* const* kwn,
                PyObject* const* kwv, Py_ssize_t nkw, PyObject** out) {
    // out must have room for sig.params.size() pointers. Positional arguments fill the slots
    // first, in order; keywords then fill by name, so a keyword naming a slot already taken by
    // position fails as multiple values. The stored pointers are the caller's own, with no
    // reference count change.
    const std::size_t total = sig.params.size();
    if (static_cast<std::size_t>(nargs) > total) return too_many(sig, nargs);
    for (std::size_t i = 0; i < total; ++i) out[i] = nullptr;
    for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        PyObject* name = kwn[k];
        // idx stays at total when no parameter name matches, and the scan stops at the first
        // match.
        std::size_t idx = total;
        for (std::size_t i = 0; i < total; ++i) {
            if (PyUnicode_CompareWithASCIIString(name, sig.params[i].name.c_str()) == 0) {
                idx = i;
                break;
            }
        }
        if (PyErr_Occurred()) return false;
        if (idx == total) {
            PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%U'", sig.head.c_str(), name);
            return false;
        }
        if (out[idx]) {
            PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%s'", sig.head.c_str(),
                         sig.params[idx].name.c_str());
            return false;
        }
        out[idx] = kwv[k];
    }
    // All absent required names are gathered before failing, so one error lists them all. For
    // params (x, y, period=20) with only period given, the message names 'x' and 'y'. Slots of
    // defaulted parameters that were not passed stay nullptr.
    std::vector<std::string> missing;
    for (std::size_t i = 0; i < total; ++i)
        if (!out[i] && !sig.params[i].has_default) missing.push_back(sig.params[i].name);
    if (!missing.empty()) {
        PyErr_Format(PyExc_TypeError, "%s missing %zu required positional %s: %s", sig.head.c_str(), missing.size(),
                     missing.size() == 1 ? "argument" : "arguments", quoted_list(missing).c_str());
        return false;
    }
    return true;
}
}  // namespace

Signature parse_signature(const std::string& head, const std::string& text) {
    Signature sig;
    sig.head = head;
    // The first '(' and the last ')' are used. Text lacking either yields no params, so any
    // positional argument then fails in too_many with a total of 0.
    const std::size_t open = text.find('(');
    const std::size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return sig;
    const std::string inner = text.substr(open + 1, close - open - 1);
    std::size_t pos = 0;
    // The <= runs one more pass after the last comma, so the final parameter is read. "()" gives a
    // single empty piece, which is skipped, as are the markers $self, / and *.
    while (pos <= inner.size()) {
        std::size_t comma = inner.find(',', pos);
        if (comma == std::string::npos) comma = inner.size();
        std::string part = trim(inner.substr(pos, comma - pos));
        pos = comma + 1;
        if (part.empty() || part == "$self" || part == "/" || part == "*") continue;
        Param p;
        const std::size_t eq = part.find('=');
        if (eq == std::string::npos) {
            p.name = part;
        } else {
            p.name = trim(part.substr(0, eq));
            p.has_default = true;
            // The default is kept as text and is not evaluated here. required counts every
            // parameter without '=', wherever it sits in the list.
            p.default_text = trim(part.substr(eq + 1));
        }
        if (!p.has_default) sig.required += 1;
        sig.params.push_back(std::move(p));
    }
    return sig;
}

bool match_arguments(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                     PyObject** out) {
    // In the vectorcall layout, keyword values follow the positional ones in args, so args + nargs
    // points at them while kwnames holds their names.
    const Py_ssize_t nkw = kwnames ? PyTuple_Size(kwnames) : 0;
    std::vector<PyObject*> names(static_cast<std::size_t>(nkw));
    for (Py_ssize_t k = 0; k < nkw; ++k) names[static_cast<std::size_t>(k)] = PyTuple_GetItem(kwnames, k);
    return match_core(sig, args, nargs, names.data(), args + nargs, nkw, out);
}

bool match_arguments_tuple(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out) {
    const Py_ssize_t nargs = args ? PyTuple_Size(args) : 0;
    std::vector<PyObject*> pos(static_cast<std::size_t>(nargs));
    for (Py_ssize_t i = 0; i < nargs; ++i) pos[static_cast<std::size_t>(i)] = PyTuple_GetItem(args, i);
    std::vector<PyObject*> names, values;
    // Dict entries are copied into parallel name and value arrays, in the dict's iteration order,
    // so this entry point can share match_core.
    if (kwargs) {
        PyObject *key, *value;
        Py_ssize_t p = 0;
        while (PyDict_Next(kwargs, &p, &key, &value)) {
            names.push_back(key);
            values.push_back(value);
        }
    }
    return match_core(sig, pos.data(), nargs, names.data(), values.data(), static_cast<Py_ssize_t>(names.size()),
                      out);
}

}  // namespace qx::py
