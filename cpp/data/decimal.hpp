// Number texts of market data (CSV fields, exchange price strings): one
// decimal grammar for doubles and the integer reading of timestamps, with the
// failure texts users see.
#pragma once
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

// A signed 64-bit integer in base 10 or 16, with one optional leading sign.
NumberError parse_integer(std::string_view text, unsigned radix, std::int64_t& out);

// A timestamp field: "0x" followed by base 16 when the field is at least two
// characters long, otherwise base 10.
NumberError parse_timestamp(std::string_view text, std::int64_t& out);

const char* float_error_text(NumberError e);
const char* integer_error_text(NumberError e);

}  // namespace qx::data
