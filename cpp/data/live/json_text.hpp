// Reading JSON text for the network sources: one event reader with a nesting
// limit and one set of failure descriptions, shared by the websocket kline
// messages and the REST kline rows. The reader hands each value to a visitor
// as it meets it and keeps nothing itself, so what a caller ignores costs no
// memory: a body of any shape is read in memory of its nesting depth.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qx::data::live {

// Deepest nesting of arrays and objects a text may have: deeper texts fail
// at the bracket that opens the next level.
inline constexpr std::size_t JSON_MAX_DEPTH = 128;

// " at line {} column {}" for the byte at `index` (both counted from 1).
std::string json_position_of(std::string_view text, std::size_t index);

// The JSON types as the mapping texts tell them apart: a non-negative integer
// is Unsigned, a negative one Integer, a number with a fraction or exponent
// (or an integer beyond 64 bits) Float.
enum class JsonType : std::uint8_t { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };

// One value: a scalar with its value, or the start of an array or object
// (type only; its members follow as values of their own).
struct JsonValue {
    JsonType type = JsonType::Null;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t unsigned_integer = 0;
    double number = 0.0;
    std::string text;  // a String's text, escapes decoded
};

// How a mapping failure names the value it met: "null", "boolean `true`",
// "integer `5`", "floating point `{number}`", "string {text}", "sequence" or
// "map". The REST rows and the websocket messages spell a float and a string
// each in their own way, so the caller gives those two.
struct JsonValueSpelling {
    std::string (*number)(double);
    std::string (*text)(const std::string&);
};
std::string json_unexpected(const JsonValue& v, const JsonValueSpelling& spelling);

// What the reader reports, in text order. `depth` counts the arrays and
// objects around a value (0 for the whole text). The visitor may move from
// the strings it is handed.
class JsonVisitor {
public:
    // A scalar, or an array or object that opens.
    virtual void value(std::size_t depth, JsonValue& v) = 0;
    // The name of the object member whose value (at `depth`) comes next.
    virtual void key(std::size_t depth, std::string& name) = 0;
    // The array or object at `depth` closes.
    virtual void end(std::size_t depth) = 0;

protected:
    ~JsonVisitor() = default;
};

// Reads `text` as one JSON value, reporting it to `visitor`. On failure, the
// description with its position: "EOF while parsing a list at line 1 column
// 1" for a text that ends early (a list, an object, a string or a value),
// "trailing characters at ..." for anything but blanks after a complete
// value, "recursion limit exceeded at ..." at the bracket that opens level
// 129, "number out of range at ..." for a number beyond the double range,
// otherwise the reader's own description. A raw NUL byte is an unexpected
// character like any other raw control byte: it never ends the text. Every
// description is valid UTF-8. The visitor may have been handed values before
// a failure.
std::optional<std::string> read_json(std::string_view text, JsonVisitor& visitor);

}  // namespace qx::data::live
