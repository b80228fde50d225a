// Reading JSON text for the network sources: one tree builder with a nesting
// limit and one set of failure descriptions, shared by the websocket kline
// messages and the REST kline rows. Internal to the network library: it hands
// out the JSON library's own tree.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qx::data::live {

// Deepest nesting of arrays and objects a text may have: deeper texts fail
// instead of building a tree as deep as the text is long.
inline constexpr std::size_t JSON_MAX_DEPTH = 128;

// " at line {} column {}" for the byte at `index` (both counted from 1).
std::string json_position_of(std::string_view text, std::size_t index);

// Parses `text` into `root`. On failure, the description with its position:
// "EOF while parsing a list at line 1 column 1" for a text that ends early
// (a list, an object, a string or a value), "trailing characters at ..." for
// anything but blanks after a complete value, "recursion limit exceeded at
// ..." at the bracket that opens level 129, "number out of range at ..." for
// a number beyond the double range, otherwise the reader's own description.
// Every description is valid UTF-8.
std::optional<std::string> read_json(std::string_view text, nlohmann::json& root);

}  // namespace qx::data::live
