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

// Appends the UTF-8 encoding of the code point `cp` (at most U+10FFFF).
inline void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace qx::data::live
