// Full Unicode lower-casing of UTF-8 text (symbol names of the live stream):
// the one-to-many mappings (U+0130 becomes "i" and a combining dot) and the
// final-sigma rule, as Python's str.lower gives them.
#pragma once
#include <string>
#include <string_view>

namespace qx::data {

// Invalid UTF-8 bytes are copied through unchanged.
std::string unicode_lower(std::string_view utf8);

}  // namespace qx::data
