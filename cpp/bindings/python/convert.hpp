// Conversions of Python arguments; each lives here once. On failure they set
// the interpreter's own exception (the caller adds the argument note).
#pragma once
#include "bindings/python/pyapi.hpp"

#include <cstdint>
#include <string>
#include <string_view>

#include "core/candle.hpp"

namespace qx::py {

bool convert(PyObject* o, double& out);         // float(), __float__, __index__
bool convert(PyObject* o, std::uint64_t& out);  // int or __index__, never a float
bool convert(PyObject* o, std::int64_t& out);
bool convert(PyObject* o, std::uint32_t& out);  // range-checked
bool convert(PyObject* o, std::int32_t& out);
bool convert(PyObject* o, std::uint8_t& out);
bool convert(PyObject* o, bool& out);           // bool or a numpy bool scalar
bool convert(PyObject* o, std::string& out);
bool convert(PyObject* o, std::string_view& out);  // the str's own UTF-8, no copy

// Defaults shown in a text signature ("9", "0.85", "True").
bool parse_default(const std::string& text, double& out);
bool parse_default(const std::string& text, std::uint64_t& out);
bool parse_default(const std::string& text, std::int64_t& out);
bool parse_default(const std::string& text, std::uint32_t& out);
bool parse_default(const std::string& text, std::int32_t& out);
bool parse_default(const std::string& text, std::uint8_t& out);
bool parse_default(const std::string& text, bool& out);
bool parse_default(const std::string& text, std::string& out);

// The candle argument: a 6-tuple or a dict. Fails with its own messages and no note.
bool extract_candle(PyObject* o, Candle& out);

}  // namespace qx::py
