/*
 * Lower-cases UTF-8 text with Unicode's full mappings. Pure ASCII input takes a byte-by-byte fast
 * path. Other input is decoded into units, and each valid code point is looked up by binary search
 * in LOWER_MAP, whose entries give up to three code points. A capital sigma is decided from its
 * neighbours through the cased and case-ignorable range tables. Bytes that are not valid UTF-8 are
 * copied through one at a time in place.
 */
#include "data/live/unicode_lower.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "data/live/utf8_text.hpp"

namespace qx::data {

using live::append_utf8;

namespace {

struct LowerEntry {
    char32_t cp, l0, l1, l2;
};
struct CodeRange {
    char32_t lo, hi;
};

#include "data/live/unicode_lower_table.inc"

constexpr char32_t CAPITAL_SIGMA = 0x03A3, SMALL_SIGMA = 0x03C3, FINAL_SIGMA = 0x03C2;

template <std::size_t N>
bool in_ranges(const CodeRange (&r)[N], char32_t c) {
    // upper_bound finds the first range starting after c, so only the range just before it can
    // hold c. Example: ranges 0x41..0x5A and 0x61..0x7A with c = 0x62 give the second range, and
    // 0x62 <= 0x7A. This needs the tables sorted by lo and not overlapping.
    const CodeRange* it = std::upper_bound(r, r + N, c, [](char32_t v, const CodeRange& e) { return v < e.lo; });
    return it != r && c <= (it - 1)->hi;
}

bool cased(char32_t c) { return in_ranges(CASED_RANGES, c); }
bool case_ignorable(char32_t c) { return in_ranges(CASE_IGNORABLE_RANGES, c); }

// One decoded unit: a code point, or an invalid byte kept as it is.
struct Unit {
    char32_t cp;
    bool valid;
    std::uint8_t byte;
};

std::vector<Unit> decode(std::string_view s) {
    std::vector<Unit> out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        int len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
        char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
        // A sequence cut off by the end of the text is invalid, as is any byte in it that is not a
        // continuation byte.
        bool ok = len > 0 && i + static_cast<std::size_t>(len) <= s.size();
        for (int k = 1; ok && k < len; ++k) {
            const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((b & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (b & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not text.
        if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
                   (cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF))
            ok = false;
        if (ok) {
            out.push_back({cp, true, 0});
            i += static_cast<std::size_t>(len);
        } else {
            out.push_back({0, false, b0});
            i += 1;
        }
    }
    return out;
}

// A capital sigma is final when a cased letter precedes it and none follows
// it, case-ignorable characters skipped on both sides.
bool sigma_is_final(const std::vector<Unit>& u, std::size_t i) {
    std::size_t j = i;
    bool before = false;
    while (j > 0) {
        const Unit& p = u[--j];
        if (p.valid && case_ignorable(p.cp)) continue;
        before = p.valid && cased(p.cp);
        break;
    }
    if (!before) return false;
    // The same skip runs rightward. Reaching the end with no cased letter makes the sigma final.
    // Example: "ΟΔΟΣ" has a cased Ο before the Σ and nothing after it, so it ends in ς. An invalid
    // byte counts as not cased on either side.
    for (std::size_t k = i + 1; k < u.size(); ++k) {
        if (u[k].valid && case_ignorable(u[k].cp)) continue;
        return !(u[k].valid && cased(u[k].cp));
    }
    return true;
}

}  // namespace

std::string unicode_lower(std::string_view s) {
    // The common case: ASCII only.
    if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(s);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    const std::vector<Unit> u = decode(s);
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < u.size(); ++i) {
        if (!u[i].valid) {
            out += static_cast<char>(u[i].byte);
            continue;
        }
        const char32_t c = u[i].cp;
        if (c == CAPITAL_SIGMA) {
            append_utf8(out, sigma_is_final(u, i) ? FINAL_SIGMA : SMALL_SIGMA);
            continue;
        }
        // lower_bound needs LOWER_MAP sorted by cp. A code point with no entry is copied
        // unchanged, and a zero in l1 or l2 marks an unused slot.
        const LowerEntry* e = std::lower_bound(std::begin(LOWER_MAP), std::end(LOWER_MAP), c,
                                               [](const LowerEntry& x, char32_t v) { return x.cp < v; });
        if (e != std::end(LOWER_MAP) && e->cp == c) {
            append_utf8(out, e->l0);
            if (e->l1) append_utf8(out, e->l1);
            if (e->l2) append_utf8(out, e->l2);
        } else {
            append_utf8(out, c);
        }
    }
    return out;
}

}  // namespace qx::data
