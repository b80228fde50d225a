#include "data/live/kline_messages.hpp"

#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/candle.hpp"
#include "core/numeric.hpp"
#include "data/decimal.hpp"
#include "data/live/unicode_lower.hpp"

namespace qx::data {

namespace {

using json = nlohmann::json;

// ---------------------------------------------------------------- reading the text

// The tree builder with a nesting limit; failures keep the reader's text and
// the byte where reading stopped.
class TreeReader {
public:
    explicit TreeReader(json& root) : dom_(root, false) {}

    bool null() { return dom_.null(); }
    bool boolean(bool v) { return dom_.boolean(v); }
    bool number_integer(json::number_integer_t v) { return dom_.number_integer(v); }
    bool number_unsigned(json::number_unsigned_t v) { return dom_.number_unsigned(v); }
    bool number_float(json::number_float_t v, const std::string& s) { return dom_.number_float(v, s); }
    bool string(std::string& v) { return dom_.string(v); }
    bool binary(json::binary_t& v) { return dom_.binary(v); }
    bool start_object(std::size_t n) { return deeper() && dom_.start_object(n); }
    bool key(std::string& k) { return dom_.key(k); }
    bool end_object() {
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t n) { return deeper() && dom_.start_array(n); }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
        failed_ = true;
        position_ = position;
        message_ = ex.what();
        return false;
    }

    bool failed() const { return failed_; }
    bool too_deep() const { return too_deep_; }
    std::size_t position() const { return position_; }
    const std::string& message() const { return message_; }

private:
    bool deeper() {
        if (++depth_ > JSON_MAX_DEPTH) {
            too_deep_ = true;
            return false;
        }
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<json> dom_;
    std::size_t depth_ = 0;
    bool failed_ = false, too_deep_ = false;
    std::size_t position_ = 0;
    std::string message_;
};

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

// " at line {} column {}" for the byte count `pos` read so far: the line of
// the last byte read and its column, both from 1 (column 0 before any byte).
std::string position_suffix(std::string_view t, std::size_t pos) {
    if (pos > t.size()) pos = t.size();
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i + 1 < pos; ++i)
        if (t[i] == '\n') ++line, line_start = i + 1;
    const std::size_t column = pos == 0 ? 0 : pos - line_start;
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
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

std::optional<DataError> read_tree(std::string_view text, json& root) {
    // The reader would pass over a byte-order mark; only blanks may come first.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
        return DataError::json("syntax error while parsing value - invalid literal" + position_suffix(text, 1));
    TreeReader reader(root);
    const bool ok = json::sax_parse(text.begin(), text.end(), &reader);
    if (ok) return std::nullopt;
    if (reader.failed())
        return DataError::json(reader_description(reader.message()) + position_suffix(text, reader.position()));
    if (reader.too_deep())
        return DataError::json("recursion limit exceeded" +
                               position_suffix(text, deep_bracket_end(text, JSON_MAX_DEPTH + 1)));
    internal_error("JSON reader stopped without a reason");
}

// ---------------------------------------------------------------- mapping the tree

// How a JSON value is named in type errors: "integer `5`", "string \"x\"", ...
std::string quoted_debug(const std::string& s) {
    std::string out = "\"";
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case 0: out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out += ch;
                }
        }
    }
    return out + "\"";
}

std::string unexpected(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        case json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case json::value_t::number_float: {
            std::string d = format_double(v.get<double>());
            if (d.find('.') == std::string::npos) d += ".0";
            return "floating point `" + d + "`";
        }
        case json::value_t::string: return "string " + quoted_debug(v.get_ref<const std::string&>());
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        default: return "binary";
    }
}

using MapError = std::optional<std::string>;

MapError invalid_type(const json& v, const char* expected) {
    return "invalid type: " + unexpected(v) + ", expected " + expected;
}

MapError read_i64(const json& v, std::int64_t& out) {
    if (v.is_number_integer() && !v.is_number_unsigned()) {
        out = v.get<std::int64_t>();
        return std::nullopt;
    }
    if (v.is_number_unsigned()) {
        const std::uint64_t u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return "invalid value: integer `" + std::to_string(u) + "`, expected i64";
        out = static_cast<std::int64_t>(u);
        return std::nullopt;
    }
    return invalid_type(v, "i64");
}

MapError read_string(const json& v, const std::string*& out) {
    if (!v.is_string()) return invalid_type(v, "a string");
    out = &v.get_ref<const std::string&>();
    return std::nullopt;
}

MapError read_bool(const json& v, bool& out) {
    if (!v.is_boolean()) return invalid_type(v, "a boolean");
    out = v.get<bool>();
    return std::nullopt;
}

MapError missing(const char* key) { return std::string("missing field `") + key + "`"; }

// RawKline: the members that are used, and whether each was present.
struct RawKline {
    std::int64_t t = 0;
    const std::string *o = nullptr, *c = nullptr, *h = nullptr, *l = nullptr, *v = nullptr;
    bool x = false;
};

constexpr const char* KLINE_KEYS[10] = {"t", "T", "s", "i", "o", "c", "h", "l", "v", "x"};
constexpr const char* KLINE_RECORD = "struct RawKline";

// Field `f` (declared order) of the kline from value `val`.
MapError kline_field(int f, const json& val, RawKline& k) {
    std::int64_t unused_i;
    const std::string* unused_s;
    switch (f) {
        case 0: return read_i64(val, k.t);
        case 1: return read_i64(val, unused_i);
        case 2:
        case 3: return read_string(val, unused_s);
        case 4: return read_string(val, k.o);
        case 5: return read_string(val, k.c);
        case 6: return read_string(val, k.h);
        case 7: return read_string(val, k.l);
        case 8: return read_string(val, k.v);
        default: return read_bool(val, k.x);
    }
}

MapError map_kline(const json& k, RawKline& out) {
    if (k.is_array()) {
        const std::size_t n = k.size();
        for (std::size_t i = 0; i < n && i < 10; ++i)
            if (MapError e = kline_field(static_cast<int>(i), k[i], out)) return e;
        if (n < 10)
            return "invalid length " + std::to_string(n) + ", expected " + KLINE_RECORD + " with 10 elements";
        if (n > 10) return "invalid length " + std::to_string(n) + ", expected fewer elements in array";
        return std::nullopt;
    }
    if (!k.is_object()) return invalid_type(k, KLINE_RECORD);
    bool seen[10] = {};
    for (const auto& [key, val] : k.items()) {  // ascending byte order of the keys
        for (int f = 0; f < 10; ++f) {
            if (key != KLINE_KEYS[f]) continue;
            if (MapError e = kline_field(f, val, out)) return e;
            seen[f] = true;
            break;
        }
    }
    for (int f = 0; f < 10; ++f)
        if (!seen[f]) return missing(KLINE_KEYS[f]);
    return std::nullopt;
}

struct RawPayload {
    const std::string* symbol = nullptr;
    RawKline kline;
};

MapError map_payload(const json& d, RawPayload& out) {
    // "E", "e", "k", "s": the order the members are taken in.
    bool seen_e = false, seen_E = false, seen_s = false, seen_k = false;
    for (const auto& [key, val] : d.items()) {
        if (key == "E") {
            std::int64_t unused;
            if (MapError e = read_i64(val, unused)) return e;
            seen_E = true;
        } else if (key == "e") {
            const std::string* unused;
            if (MapError e = read_string(val, unused)) return e;
            seen_e = true;
        } else if (key == "k") {
            if (MapError e = map_kline(val, out.kline)) return e;
            seen_k = true;
        } else if (key == "s") {
            if (MapError e = read_string(val, out.symbol)) return e;
            seen_s = true;
        }
    }
    if (!seen_e) return missing("e");
    if (!seen_E) return missing("E");
    if (!seen_s) return missing("s");
    if (!seen_k) return missing("k");
    return std::nullopt;
}

MapError map_envelope(const json& root, RawPayload& out) {
    bool seen_stream = false, seen_data = false;
    for (const auto& [key, val] : root.items()) {
        if (key == "data") {
            if (MapError e = map_payload(val, out)) return e;
            seen_data = true;
        } else if (key == "stream") {
            const std::string* unused;
            if (MapError e = read_string(val, unused)) return e;
            seen_stream = true;
        }
    }
    if (!seen_stream) return missing("stream");
    if (!seen_data) return missing("data");
    return std::nullopt;
}

bool is_kline_message(const json& root) {
    if (!root.is_object()) return false;
    const auto d = root.find("data");
    if (d == root.end() || !d->is_object()) return false;
    const auto e = d->find("e");
    return e != d->end() && e->is_string() && e->get_ref<const std::string&>() == "kline";
}

// The mapped envelope to the event: prices, the candle checks, the symbol.
WsDecode kline_to_event(const RawPayload& p, Interval interval) {
    struct Field {
        const std::string* text;
        const char* name;
        double value;
    } f[5] = {{p.kline.o, "open", 0.0},
              {p.kline.h, "high", 0.0},
              {p.kline.l, "low", 0.0},
              {p.kline.c, "close", 0.0},
              {p.kline.v, "volume", 0.0}};
    for (Field& x : f)
        if (parse_decimal(*x.text, x.value) != NumberError::None)
            return DataError::malformed(std::string("bad ") + x.name + " '" + *x.text + "'");
    const double open = f[0].value, high = f[1].value, low = f[2].value, close = f[3].value, volume = f[4].value;
    if (const char* m = candle_problem(open, high, low, close, volume))
        return DataError::core(CoreError::invalid_candle(m));
    return KlineEvent{unicode_lower(*p.symbol), open, high, low, close, volume, p.kline.t, p.kline.x, interval};
}

}  // namespace

WsDecode decode_ws_message(std::string_view text, Interval interval) {
    json root;
    if (std::optional<DataError> e = read_tree(text, root)) return std::move(*e);
    if (!is_kline_message(root)) return NotKline{};
    RawPayload p;
    if (MapError e = map_envelope(root, p)) return DataError::json(std::move(*e));
    return kline_to_event(p, interval);
}

}  // namespace qx::data
