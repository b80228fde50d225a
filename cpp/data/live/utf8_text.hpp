// UTF-8 for bytes a peer sent: texts shown to users (messages, reason
// phrases, bodies) are made valid UTF-8 before they leave the library.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace qx::data::live {

// Length of the valid UTF-8 sequence at s[i], or 0; then `bad` is the length
// of the maximal invalid prefix there, which one U+FFFD replaces.
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t& bad);

// Bytes as UTF-8, each invalid sequence replaced with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace qx::data::live
