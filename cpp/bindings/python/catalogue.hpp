// The catalogue of classes and their one-per-process type objects.
#pragma once
#include "bindings/python/pyapi.hpp"

#include <span>
#include <string>
#include <vector>

#include "bindings/python/frame.hpp"

namespace qx::py {

// Every public name in registration order (classes and the one module function).
std::span<const char* const> catalogue();
bool is_registered(const char* name);
// The type object of a registered class, built on first request (borrowed reference).
PyObject* class_type(const char* name);
// Names registered by a class description but missing from the catalogue (a bug).
std::vector<std::string> registered_outside_catalogue();

}  // namespace qx::py
