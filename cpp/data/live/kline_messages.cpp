#include "data/live/kline_messages.hpp"

#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/candle.hpp"
#include "core/numeric.hpp"
#include "data/decimal.hpp"
#include "data/live/json_text.hpp"
#include "data/live/unicode_lower.hpp"

namespace qx::data {

namespace {

using json = nlohmann::json;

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
    if (std::optional<std::string> e = live::read_json(text, root)) return DataError::json(std::move(*e));
    if (!is_kline_message(root)) return NotKline{};
    RawPayload p;
    if (MapError e = map_envelope(root, p)) return DataError::json(std::move(*e));
    return kline_to_event(p, interval);
}

}  // namespace qx::data
