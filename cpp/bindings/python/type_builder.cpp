// Type objects from specs: not subclassable, no instance dict or weakrefs,
// not tracked by the cyclic collector.
#include <cstring>
#include <deque>
#include <string>

#include "bindings/python/frame.hpp"

namespace qx::py {

namespace {
// Heap types keep pointers to their names and docs; they live as long as the process.
std::deque<std::string>& kept_strings() {
    // A function-local static is constructed on first use, so keep() works whenever it is called.
    // A deque is used because push_back never moves existing elements, so earlier c_str() pointers
    // stay valid.
    static std::deque<std::string> strings;
    return strings;
}
}  // namespace

// Each call stores a fresh copy, duplicates included, and the returned pointer stays valid for the
// rest of the process.
const char* TypeBuilder::keep(const std::string& s) {
    kept_strings().push_back(s);
    return kept_strings().back().c_str();
}

TypeBuilder::TypeBuilder(const char* name, const std::string& doc) : name_(name) {
    qualname_ = std::string("quorix._quorix.") + name;
    doc_ = doc;
}

// Only the doc is copied into kept storage. The name pointer is stored as given, so it must
// outlive the type, as a string literal does.
void TypeBuilder::add_method(const char* name, PyCFunction fn, int flags, const std::string& doc) {
    methods_.push_back(PyMethodDef{name, fn, flags, keep(doc)});
}

// The setter and closure are null, so the attribute is read-only. Name and doc are stored as given
// and must outlive the type.
void TypeBuilder::add_getter(const char* name, getter fn, const char* doc) {
    getters_.push_back(PyGetSetDef{name, fn, nullptr, doc, nullptr});
}

// A repeated slot id overwrites the earlier function in place rather than adding a second entry,
// so the last registration wins.
void TypeBuilder::add_slot(int slot, void* fn) {
    for (auto& s : slots_) {
        if (s.slot == slot) {
            s.pfunc = fn;
            return;
        }
    }
    slots_.push_back(PyType_Slot{slot, fn});
}

bool TypeBuilder::has_method(const char* name) const {
    for (const auto& m : methods_)
        if (std::strcmp(m.ml_name, name) == 0) return true;
    return false;
}

bool TypeBuilder::has_slot(int slot) const {
    for (const auto& s : slots_)
        if (s.slot == slot) return true;
    return false;
}

PyObject* TypeBuilder::build() {
    // The tables must outlive the type: copy them to process-lifetime storage.
    auto* methods = new PyMethodDef[methods_.size() + 1];
    for (std::size_t i = 0; i < methods_.size(); ++i) methods[i] = methods_[i];
    // CPython stops reading method and getset tables at an all-null entry, which is why each array
    // is one element longer than its vector.
    methods[methods_.size()] = PyMethodDef{nullptr, nullptr, 0, nullptr};
    auto* getters = new PyGetSetDef[getters_.size() + 1];
    for (std::size_t i = 0; i < getters_.size(); ++i) getters[i] = getters_[i];
    getters[getters_.size()] = PyGetSetDef{nullptr, nullptr, nullptr, nullptr, nullptr};

    std::vector<PyType_Slot> slots = slots_;
    // The tp_doc slot is always added, even for an empty doc. The methods and getset slots are
    // added only when something was registered.
    slots.push_back({Py_tp_doc, const_cast<char*>(keep(doc_))});
    if (!methods_.empty()) slots.push_back({Py_tp_methods, methods});
    if (!getters_.empty()) slots.push_back({Py_tp_getset, getters});
    // The {0, nullptr} entry terminates the slot list that PyType_FromSpec reads.
    slots.push_back({0, nullptr});
    auto* slot_array = new PyType_Slot[slots.size()];
    for (std::size_t i = 0; i < slots.size(); ++i) slot_array[i] = slots[i];

    // The dotted name makes CPython set __module__ to "quorix._quorix" and __name__ to the part
    // after the last dot. Py_TPFLAGS_IMMUTABLETYPE blocks setting attributes on the type.
    auto* spec = new PyType_Spec{keep(qualname_), static_cast<int>(basicsize_), 0,
                                 Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slot_array};
    return PyType_FromSpec(spec);
}

}  // namespace qx::py

namespace qx::py {

PyObject* build_function(const char* name, PyCFunction fn, const char* signature, const char* doc) {
    // This builder only supplies keep(); no type is ever built from it.
    TypeBuilder keeper(name, "");
    auto* def = new PyMethodDef{name, fn, METH_FASTCALL | METH_KEYWORDS,
                                keeper.keep(std::string(signature) + "\n--\n\n" + doc)};
    PyObject* module = PyUnicode_FromString("quorix._quorix");
    if (!module) return nullptr;
    // def is never freed because the function object keeps pointing at it. PyCFunction_NewEx holds
    // its own reference to module, so the local reference is dropped right after.
    PyObject* f = PyCFunction_NewEx(def, nullptr, module);
    Py_DECREF(module);
    return f;
}

}  // namespace qx::py
