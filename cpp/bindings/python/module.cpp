// Module entry: the single exec step fills __version__, the classes in
// catalogue order and __all__.
#include <cstring>
#include <string>

#include "bindings/python/catalogue.hpp"
#include "bindings/python/frame.hpp"
#include "bindings/python/series.hpp"

namespace qx::py {

namespace {

// Appends `name` to __all__ (creating the list if needed) and sets the attribute.
int add_name(PyObject* module, const char* name, PyObject* value) {
    // The lookup returns a new reference; an AttributeError means the module has no __all__ yet
    // and is handled below, while any other error is passed up unchanged.
    PyObject* all = PyObject_GetAttrString(module, "__all__");
    if (!all) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
        PyErr_Clear();
        // On the first call an empty list is created and attached before anything is appended, so
        // __version__ starts a fresh __all__.
        all = PyList_New(0);
        if (!all) return -1;
        if (PyObject_SetAttrString(module, "__all__", all) < 0) {
            Py_DECREF(all);
            return -1;
        }
    } else if (!PyList_Check(all)) {
        raise_not_instance(all, "list");
        Py_DECREF(all);
        return -1;
    }
    PyObject* s = PyUnicode_FromString(name);
    if (!s) {
        Py_DECREF(all);
        return -1;
    }
    // PyList_Append does not take over `s`, so the local string is released whatever the result.
    int rc = PyList_Append(all, s);
    Py_DECREF(s);
    // The module keeps its own reference to the list, so the local one can be dropped before the
    // append result is checked.
    Py_DECREF(all);
    if (rc < 0) {
        // The append error is cleared and replaced with an internal error that names __all__.
        PyErr_Clear();
        raise_internal("could not append __name__ to __all__");
        return -1;
    }
    // The attribute is set only after the name is in __all__; the setattr result, 0 or -1, is the
    // function's result.
    return PyObject_SetAttrString(module, name, value);
}

// Runs once as the module's exec slot. The try block and noexcept keep C++ exceptions from
// reaching the interpreter, and every failure path returns -1.
int exec_module(PyObject* module) noexcept {
    try {
        if (!PyModule_Check(module)) {
            PyErr_Format(PyExc_TypeError, "'%s' object is not an instance of 'module'",
                         type_qualname(module).c_str());
            return -1;
        }
        // This check runs before anything is added, so a class registered outside the catalogue
        // fails the import while the module is still empty.
        const auto stray = registered_outside_catalogue();
        if (!stray.empty()) {
            raise_internal(("class registered outside the catalogue: " + stray.front()).c_str());
            return -1;
        }
        // Series types must load before any class is added to the module.
        if (!load_series_types()) return -1;
        PyObject* version = PyUnicode_FromString("2.0.0");
        if (!version) return -1;
        // __version__ is added first, so it heads __all__ ahead of the classes.
        int rc = add_name(module, "__version__", version);
        // add_name does not take over `version`; the module attribute holds its own reference.
        Py_DECREF(version);
        if (rc < 0) return -1;
        for (const char* name : catalogue()) {
            // Catalogue names with no registration are skipped. Registrations outside the
            // catalogue were rejected above, so __all__ lists exactly the registered classes, in
            // catalogue order.
            if (!is_registered(name)) continue;  // not built yet
            PyObject* t = class_type(name);
            if (!t) return -1;
            if (add_name(module, name, t) < 0) return -1;
        }
        return 0;
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        return -1;
    } catch (const std::exception& e) {
        raise_internal(e.what());
        return -1;
    } catch (...) {
        raise_internal(nullptr);
        return -1;
    }
}

// The {0, nullptr} entry ends the slot list, so the interpreter stops reading there.
PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&exec_module)},
    {0, nullptr},
};

// Uses multi-phase init with m_size 0: there is no method table and no per-module state, and the
// exec slot adds all attributes.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "_quorix", nullptr, 0, nullptr, module_slots, nullptr, nullptr, nullptr,
};

}  // namespace

}  // namespace qx::py

// The name must match the module name "_quorix". Default visibility keeps it exported even when
// other symbols are hidden. PyModuleDef_Init returns the definition, and the interpreter then
// creates the module and runs exec_module.
extern "C" __attribute__((visibility("default"))) PyObject* PyInit__quorix(void) {
    return PyModuleDef_Init(&qx::py::module_def);
}
