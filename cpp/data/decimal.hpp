// Number texts of market data (CSV fields, exchange price strings): one
// decimal grammar for doubles and the integer reading of timestamps, with the
// failure texts users see.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qx::data {

enum class NumberError : std::uint8_t {
    None,
    Empty,         // "cannot parse ... from empty string"
    Invalid,       // "invalid float literal" / "invalid digit found in string"
    PosOverflow,   // "number too large to fit in target type"
    NegOverflow,   // "number too small to fit in target type"
};

// Optional sign, then digits with an optional fraction (at least one digit)
// and an optional exponent, or "inf", "infinity", "nan" in any letter case.
// Rounds correctly; magnitudes beyond the double range give an infinity,
// below it a zero of the text's sign. Nothing else (no blanks, no hex).
NumberError parse_decimal(std::string_view text, double& out);

namespace detail {
// Powers of ten a double holds exactly.
inline constexpr double EXACT_POW10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Plain "digits[.digits]" with at most 15 digits in all: the digits as an
// integer are exact, and so is the power of ten, so one division rounds
// correctly. False for every other text (the full reader takes it).
inline bool plain_decimal(const char* p, const char* end, double& out) {
    const char* const first = p;
    std::uint64_t m = 0;
    unsigned d;
    while (p < end && (d = static_cast<unsigned>(*p - '0')) < 10) m = m * 10 + d, ++p;
    std::ptrdiff_t digits = p - first, frac = 0;
    if (p < end) {
        if (*p != '.') return false;
        const char* const f = ++p;
        while (p < end && (d = static_cast<unsigned>(*p - '0')) < 10) m = m * 10 + d, ++p;
        if (p != end) return false;
        frac = p - f;
        digits += frac;
    }
    if (digits == 0 || digits > 15) return false;
    out = static_cast<double>(m) / EXACT_POW10[frac];
    return true;
}
}  // namespace detail

// The common case of parse_decimal, inline where fields are read: an optional
// sign and a plain decimal of up to 15 digits. False: use parse_decimal.
inline bool read_plain_decimal(std::string_view s, double& out) {
    const bool neg = !s.empty() && s[0] == '-';
    const std::size_t k = (!s.empty() && (neg || s[0] == '+')) ? 1 : 0;
    double v;
    if (!detail::plain_decimal(s.data() + k, s.data() + s.size(), v)) return false;
    out = neg ? -v : v;
    return true;
}

// A signed 64-bit integer in base 10 or 16, with one optional leading sign.
NumberError parse_integer(std::string_view text, unsigned radix, std::int64_t& out);

// A timestamp field: "0x" followed by base 16 when the field is at least two
// characters long, otherwise base 10.
NumberError parse_timestamp(std::string_view text, std::int64_t& out);

const char* float_error_text(NumberError e);
const char* integer_error_text(NumberError e);

}  // namespace qx::data
