/*
 * Checks UTF-8 one sequence at a time against the well-formed byte ranges, and builds a copy that
 * keeps valid sequences and puts one U+FFFD in place of each maximal invalid prefix.
 */
#include "data/live/utf8_text.hpp"

namespace qx::data::live {

std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t& bad) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    bad = 1;
    if (c < 0x80) return 1;
    std::size_t need;
    // Only the second byte gets narrowed bounds: E0 and F0 reject overlong forms, ED rejects
    // surrogates, and F4 stops at U+10FFFF.
    unsigned char lo = 0x80, hi = 0xbf;
    if (c >= 0xc2 && c <= 0xdf) need = 1;
    else if (c == 0xe0) need = 2, lo = 0xa0;
    else if (c >= 0xe1 && c <= 0xec) need = 2;
    else if (c == 0xed) need = 2, hi = 0x9f;
    else if (c >= 0xee && c <= 0xef) need = 2;
    else if (c == 0xf0) need = 3, lo = 0x90;
    else if (c >= 0xf1 && c <= 0xf3) need = 3;
    else if (c == 0xf4) need = 3, hi = 0x8f;
    else return 0;
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) return 0;
        const unsigned char d = b(i + k);
        if (d < (k == 1 ? lo : 0x80) || d > (k == 1 ? hi : 0xbf)) return 0;
        bad = k + 1;
    }
    return need + 1;
}

std::string utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t bad;
        const std::size_t n = utf8_sequence(s, i, bad);
        if (n) {
            out.append(s.substr(i, n));
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            // `bad` is at least 1, so the loop always advances; a truncated "E2 82" at the end
            // becomes a single U+FFFD.
            i += bad;
        }
    }
    return out;
}

}  // namespace qx::data::live
