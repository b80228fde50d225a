/*
 * Reads the number texts of market data. parse_decimal first tries the inline fast path, then
 * checks the whole grammar itself before handing the body to from_chars, with overflows choosing
 * infinity or zero when the value is out of range. parse_integer has a short decimal path and a
 * general radix loop that accumulates toward the sign; parse_timestamp only picks its radix.
 */
#include "data/decimal.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace qx::data {

namespace {
bool is_digit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only s is lowered, so word must be given in lower case: "INF" matches "inf".
bool equals_word(std::string_view s, std::string_view word) {
    if (s.size() != word.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (lower(s[i]) != word[i]) return false;
    return true;
}

// Decimal order of magnitude of the leading significant digit, for a text that
// from_chars found out of range: above zero it overflowed, else it underflowed.
bool overflows(std::string_view body) {
    std::size_t i = 0;
    std::int64_t int_digits = 0, lead_zeros = 0;
    while (i < body.size() && body[i] == '0') ++i;
    while (i < body.size() && is_digit(body[i])) ++i, ++int_digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        if (int_digits == 0)
            while (i < body.size() && body[i] == '0') ++i, ++lead_zeros;
        while (i < body.size() && is_digit(body[i])) ++i;
    }
    std::int64_t exp = 0;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        bool neg = false;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) neg = body[i++] == '-';
        for (; i < body.size(); ++i)
            if (exp < 100000000) exp = exp * 10 + (body[i] - '0');
        if (neg) exp = -exp;
    }
    // Order of the leading digit: "123.4e5" gives 3 - 1 + 5 = 7, an overflow; "0.001e-400" has two
    // zeros after the point, giving -(2 + 1) - 400 = -403, an underflow.
    const std::int64_t order = int_digits > 0 ? int_digits - 1 + exp : -(lead_zeros + 1) + exp;
    return order > 0;
}
}  // namespace


NumberError parse_decimal(std::string_view s, double& out) {
    if (s.empty()) return NumberError::Empty;
    // Most fields are plain decimals of up to 15 digits; only the rest pay for the full grammar
    // below.
    if (read_plain_decimal(s, out)) return NumberError::None;
    bool negative = false;
    std::size_t i = 0;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        i = 1;
    }
    const std::string_view body = s.substr(i);
    if (body.empty()) return NumberError::Invalid;
    // With the sign removed, such a body can only be one of the words.
    if (!is_digit(body[0]) && body[0] != '.') {
        if (equals_word(body, "inf") || equals_word(body, "infinity")) {
            out = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
            return NumberError::None;
        }
        if (equals_word(body, "nan")) {
            out = std::numeric_limits<double>::quiet_NaN();
            return NumberError::None;
        }
        return NumberError::Invalid;
    }
    // The grammar, checked whole before the conversion.
    std::size_t j = 0, digits = 0;
    while (j < body.size() && is_digit(body[j])) ++j, ++digits;
    if (j < body.size() && body[j] == '.') {
        ++j;
        while (j < body.size() && is_digit(body[j])) ++j, ++digits;
    }
    // At least one mantissa digit: "." and ".e5" fail here, "5." and ".5" pass.
    if (digits == 0) return NumberError::Invalid;
    if (j < body.size() && (body[j] == 'e' || body[j] == 'E')) {
        ++j;
        if (j < body.size() && (body[j] == '+' || body[j] == '-')) ++j;
        std::size_t exp_digits = 0;
        while (j < body.size() && is_digit(body[j])) ++j, ++exp_digits;
        if (exp_digits == 0) return NumberError::Invalid;
    }
    // Anything left after the grammar, such as the blank in "1.5 ", makes the text invalid.
    if (j != body.size()) return NumberError::Invalid;
    double v = 0.0;
    // from_chars takes no leading '+'; the exponent's own '+' it does take.
    const auto r = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
    // The grammar is already checked, so out of range means only too large or too small; the sign
    // is applied afterwards, so "-1e-400" reads as a negative zero.
    if (r.ec == std::errc::result_out_of_range)
        v = overflows(body) ? std::numeric_limits<double>::infinity() : 0.0;
    else if (r.ec != std::errc() || r.ptr != body.data() + body.size())
        return NumberError::Invalid;
    out = negative ? -v : v;
    return NumberError::None;
}

NumberError parse_integer(std::string_view s, unsigned radix, std::int64_t& out) {
    if (s.empty()) return NumberError::Empty;
    // Eighteen characters hold at most 18 digits, below the int64 maximum of about 9.22e18. A text
    // with a non-digit, or a lone sign, falls through to the general loop, which reports it.
    if (radix == 10 && s.size() <= 18) {
        // Up to 18 decimal digits cannot overflow: no checks but the digits'.
        const bool neg = s[0] == '-';
        std::size_t i = (neg || s[0] == '+') ? 1 : 0;
        if (i < s.size()) {
            std::int64_t acc = 0;
            unsigned d;
            for (; i < s.size() && (d = static_cast<unsigned>(s[i] - '0')) < 10; ++i) acc = acc * 10 + d;
            if (i == s.size()) {
                out = neg ? -acc : acc;
                return NumberError::None;
            }
        }
    }
    bool negative = false;
    std::size_t i = 0;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        i = 1;
        if (s.size() == 1) return NumberError::Invalid;
    }
    std::int64_t acc = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        int d;
        if (is_digit(c))
            d = c - '0';
        else if (c >= 'a' && c <= 'z')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'Z')
            d = c - 'A' + 10;
        else
            d = 99;
        if (d >= static_cast<int>(radix)) return NumberError::Invalid;
        // Digits accumulate toward the sign, so the lowest value reads too.
        if (__builtin_mul_overflow(acc, static_cast<std::int64_t>(radix), &acc))
            return negative ? NumberError::NegOverflow : NumberError::PosOverflow;
        // Example: "-9223372036854775808" has 19 digits, so it takes this loop; subtracting each
        // digit ends exactly at the int64 minimum, which adding upward would overflow at its last
        // step.
        const bool over = negative ? __builtin_sub_overflow(acc, static_cast<std::int64_t>(d), &acc)
                                   : __builtin_add_overflow(acc, static_cast<std::int64_t>(d), &acc);
        if (over) return negative ? NumberError::NegOverflow : NumberError::PosOverflow;
    }
    out = acc;
    return NumberError::None;
}

NumberError parse_timestamp(std::string_view s, std::int64_t& out) {
    // Only a lowercase "0x" switches to base 16; "0x" alone leaves an empty text and the Empty
    // error, and "0X1F" is read in base 10 and fails at the X.
    if (s.size() >= 2 && s[0] == '0' && s[1] == 'x') return parse_integer(s.substr(2), 16, out);
    return parse_integer(s, 10, out);
}

const char* float_error_text(NumberError e) {
    // parse_decimal fails only with Empty or Invalid, so every other kind gets the invalid-literal
    // text.
    return e == NumberError::Empty ? "cannot parse float from empty string" : "invalid float literal";
}

const char* integer_error_text(NumberError e) {
    switch (e) {
        case NumberError::Empty: return "cannot parse integer from empty string";
        case NumberError::PosOverflow: return "number too large to fit in target type";
        case NumberError::NegOverflow: return "number too small to fit in target type";
        default: return "invalid digit found in string";
    }
}

}  // namespace qx::data
