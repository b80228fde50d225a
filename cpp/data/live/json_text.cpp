#include "data/live/json_text.hpp"

#include <iterator>
#include <vector>

#include <nlohmann/json.hpp>

#include "data/live/utf8_text.hpp"

namespace qx::data::live {

namespace {

using json = nlohmann::json;

// Hands the JSON library's events on to a visitor, with a nesting limit;
// failures keep the library's exception and the byte count read when it
// stopped.
class EventReader {
public:
    explicit EventReader(JsonVisitor& out) : out_(out) {}

    bool null() { return scalar(JsonType::Null); }
    bool boolean(bool v) {
        v_.boolean = v;
        return scalar(JsonType::Boolean);
    }
    bool number_integer(json::number_integer_t v) {
        v_.integer = v;
        return scalar(JsonType::Integer);
    }
    bool number_unsigned(json::number_unsigned_t v) {
        v_.unsigned_integer = v;
        return scalar(JsonType::Unsigned);
    }
    bool number_float(json::number_float_t v, const std::string&) {
        v_.number = v;
        return scalar(JsonType::Float);
    }
    bool string(std::string& v) {
        v_.text.swap(v);  // the library clears its buffer before the next string
        return scalar(JsonType::String);
    }
    bool binary(json::binary_t&) { return scalar(JsonType::Null); }  // never produced from text
    bool start_object(std::size_t) { return open(JsonType::Object); }
    bool key(std::string& k) {
        out_.key(depth_, k);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(JsonType::Array); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
        failed_ = true;
        position_ = position;
        message_ = ex.what();
        out_of_range_ = ex.id == 406;
        return false;
    }

    bool failed() const { return failed_; }
    bool too_deep() const { return too_deep_; }
    bool out_of_range() const { return out_of_range_; }
    std::size_t position() const { return position_; }
    const std::string& message() const { return message_; }

private:
    bool scalar(JsonType t) {
        v_.type = t;
        out_.value(depth_, v_);
        return true;
    }
    bool open(JsonType t) {
        if (depth_ + 1 > JSON_MAX_DEPTH) {
            too_deep_ = true;
            return false;
        }
        v_.type = t;
        out_.value(depth_, v_);
        ++depth_;
        return true;
    }
    bool close() {
        out_.end(--depth_);
        return true;
    }

    JsonVisitor& out_;
    JsonValue v_;
    std::size_t depth_ = 0;
    bool failed_ = false, too_deep_ = false, out_of_range_ = false;
    std::size_t position_ = 0;
    std::string message_;
};

// The text as the JSON library reads it, byte by byte. Its lexer takes a NUL
// byte for the end of the input (a convention for C strings), which would
// let a NUL cut a text short and hide whatever follows; a NUL is handed over
// as another raw control byte instead, refused wherever it stands.
class TextCursor {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    TextCursor() = default;
    explicit TextCursor(const char* p) : p_(p) {}
    char operator*() const { return *p_ == '\0' ? '\x01' : *p_; }
    TextCursor& operator++() {
        ++p_;
        return *this;
    }
    TextCursor operator++(int) {
        TextCursor was = *this;
        ++p_;
        return was;
    }
    bool operator==(const TextCursor& o) const { return p_ == o.p_; }
    bool operator!=(const TextCursor& o) const { return p_ != o.p_; }

private:
    const char* p_ = nullptr;
};

// The reader's description of a raw control byte in a string names the byte
// it was handed; a NUL there is named as itself.
void name_nul(std::string& what) {
    static constexpr std::string_view SOH = "U+0001 (SOH) must be escaped to \\u0001";
    const std::size_t at = what.find(SOH);
    if (at != std::string::npos) what.replace(at, SOH.size(), "U+0000 (NUL) must be escaped to \\u0000");
}

// The byte offset just past the bracket that opens nesting level `level`
// (the text before it is valid JSON, so strings are tracked simply).
std::size_t deep_bracket_end(std::string_view t, std::size_t level) {
    std::size_t depth = 0;
    bool in_string = false, escaped = false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth == level) return i + 1;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return t.size();
}

// " at line {} column {}" once the whole text is read: the line after the
// last line break, and the bytes on it.
std::string end_position(std::string_view t) {
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (t[i] == '\n') ++line, line_start = i + 1;
    return " at line " + std::to_string(line) + " column " + std::to_string(t.size() - line_start);
}

// The reader's own description without its exception-class and position heads.
std::string reader_description(const std::string& what) {
    std::string s = what;
    if (!s.empty() && s[0] == '[') {
        const std::size_t close = s.find("] ");
        if (close != std::string::npos) s.erase(0, close + 2);
    }
    if (s.rfind("parse error", 0) == 0) {
        const std::size_t colon = s.find(": ");
        if (colon != std::string::npos) s.erase(0, colon + 2);
    }
    // The bytes quoted after "last read" may be any bytes of the input.
    const std::size_t last = s.find("; last read: '");
    if (last != std::string::npos) {
        const std::size_t end = s.find("'; ", last + 14);
        s.erase(last, end == std::string::npos ? std::string::npos : end + 1 - last);
    }
    return s;
}

bool is_structural(char c) {
    return c == '[' || c == ']' || c == '{' || c == '}' || c == ',' || c == ':' || c == '"';
}
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// What was being read when a text that is valid so far ended: "a list", "an
// object", "a string" or "a value" (a value was due, or one was cut short).
const char* unfinished(std::string_view t) {
    // What the innermost open array or object (or the top level) expects next.
    enum class Next { Value, ListFirst, ListMore, ObjectFirst, ObjectKey, Colon, ObjectMore, Done };
    std::vector<char> open;
    Next next = Next::Value;
    bool in_string = false, escaped = false, key = false;
    std::string_view scalar;  // a number or literal being read
    std::size_t scalar_start = 0;
    const auto value_done = [&] {
        if (open.empty())
            next = Next::Done;
        else
            next = open.back() == '[' ? Next::ListMore : Next::ObjectMore;
    };
    const auto scalar_complete = [](std::string_view s) {
        if (s == "true" || s == "false" || s == "null") return true;
        return !s.empty() && s.back() >= '0' && s.back() <= '9';
    };
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
                if (key)
                    next = Next::Colon;
                else
                    value_done();
            }
            continue;
        }
        if (!scalar.empty()) {  // a scalar runs until a blank or a structural character
            if (!is_blank(c) && !is_structural(c)) {
                scalar = t.substr(scalar_start, i + 1 - scalar_start);
                continue;
            }
            scalar = {};
            value_done();
        }
        if (is_blank(c)) continue;
        switch (c) {
            case '[':
                open.push_back('[');
                next = Next::ListFirst;
                break;
            case '{':
                open.push_back('{');
                next = Next::ObjectFirst;
                break;
            case ']':
            case '}':
                if (!open.empty()) open.pop_back();
                value_done();
                break;
            case ',':
                next = next == Next::ObjectMore ? Next::ObjectKey : Next::Value;
                break;
            case ':':
                next = Next::Value;
                break;
            case '"':
                in_string = true;
                key = next == Next::ObjectFirst || next == Next::ObjectKey;
                break;
            default:
                scalar_start = i;
                scalar = t.substr(i, 1);
        }
    }
    if (in_string) return "a string";
    if (!scalar.empty()) {
        if (!scalar_complete(scalar)) return "a value";
        value_done();
    }
    switch (next) {
        case Next::ListFirst:
        case Next::ListMore: return "a list";
        case Next::ObjectFirst:
        case Next::Colon:
        case Next::ObjectMore: return "an object";
        default: return "a value";  // a value was due (after ":" or ",", or nothing yet)
    }
}

}  // namespace

std::string json_position_of(std::string_view t, std::size_t index) {
    if (index > t.size()) index = t.size();
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i + 1 < index; ++i)
        if (t[i] == '\n') ++line, line_start = i + 1;
    const std::size_t column = index == 0 ? 0 : index - line_start;
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::optional<std::string> read_json(std::string_view text, JsonVisitor& visitor) {
    // The reader would pass over a byte-order mark; only blanks may come first.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") return "expected value" + json_position_of(text, 1);
    EventReader reader(visitor);
    if (json::sax_parse(TextCursor(text.data()), TextCursor(text.data() + text.size()), &reader)) return std::nullopt;
    if (reader.too_deep())
        return "recursion limit exceeded" + json_position_of(text, deep_bracket_end(text, JSON_MAX_DEPTH + 1));
    if (!reader.failed()) return "the JSON reader stopped without a reason" + end_position(text);
    if (reader.out_of_range()) return "number out of range" + json_position_of(text, reader.position());
    // The reader counts the end of the text as one more byte read: a failure
    // there means the text ended while a value was still open.
    if (reader.position() > text.size()) return std::string("EOF while parsing ") + unfinished(text) + end_position(text);
    std::string what = reader_description(reader.message());
    if (reader.position() >= 1 && reader.position() <= text.size() && text[reader.position() - 1] == '\0')
        name_nul(what);
    if (what.find("expected end of input") != std::string::npos && what.find("unexpected end of input") == std::string::npos)
        return "trailing characters" + json_position_of(text, reader.position());
    return utf8_lossy(what) + json_position_of(text, reader.position());
}

}  // namespace qx::data::live
