#include "data/live/kline_messages.hpp"

#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

#include "core/candle.hpp"
#include "core/numeric.hpp"
#include "data/decimal.hpp"
#include "data/live/json_text.hpp"
#include "data/live/unicode_lower.hpp"

namespace qx::data {

namespace {

// ---------------------------------------------------------------- mapping the members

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

using live::JsonType;
using live::JsonValue;

std::string float_debug(double v) {
    std::string d = format_double(v);
    if (d.find('.') == std::string::npos) d += ".0";
    return d;
}

std::string unexpected(const JsonValue& v) {
    return live::json_unexpected(v, {&float_debug, &quoted_debug});
}

using MapError = std::optional<std::string>;

MapError invalid_type(const JsonValue& v, const char* expected) {
    return "invalid type: " + unexpected(v) + ", expected " + expected;
}

MapError read_i64(const JsonValue& v, std::int64_t& out) {
    if (v.type == JsonType::Integer) {
        out = v.integer;
        return std::nullopt;
    }
    if (v.type == JsonType::Unsigned) {
        const std::uint64_t u = v.unsigned_integer;
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return "invalid value: integer `" + std::to_string(u) + "`, expected i64";
        out = static_cast<std::int64_t>(u);
        return std::nullopt;
    }
    return invalid_type(v, "i64");
}

MapError read_string(const JsonValue& v, const std::string*& out) {
    if (v.type != JsonType::String) return invalid_type(v, "a string");
    out = &v.text;
    return std::nullopt;
}

MapError read_bool(const JsonValue& v, bool& out) {
    if (v.type != JsonType::Boolean) return invalid_type(v, "a boolean");
    out = v.boolean;
    return std::nullopt;
}

MapError missing(const char* key) { return std::string("missing field `") + key + "`"; }

// The last value of a member (a later member of the same name replaces an
// earlier one); arrays and objects are kept as their type only.
struct Member {
    bool seen = false;
    JsonValue value;

    void take(JsonValue& v) {
        seen = true;
        value.type = v.type;
        value.boolean = v.boolean;
        value.integer = v.integer;
        value.unsigned_integer = v.unsigned_integer;
        value.number = v.number;
        if (v.type == JsonType::String) value.text = std::move(v.text);
    }
};

// "k" in the order of its declaration: as an array, its element i is the
// member KLINE_KEYS[i].
constexpr const char* KLINE_KEYS[10] = {"t", "T", "s", "i", "o", "c", "h", "l", "v", "x"};
// The same members in ascending byte order of their names: the order an
// object's members are taken in.
constexpr int KLINE_SORTED[10] = {1, 5, 6, 3, 7, 4, 2, 0, 8, 9};  // T c h i l o s t v x
constexpr const char* KLINE_RECORD = "struct RawKline";

struct RawKline {
    std::int64_t t = 0;
    const std::string *o = nullptr, *c = nullptr, *h = nullptr, *l = nullptr, *v = nullptr;
    bool x = false;
};

// Field `f` (declared order) of the kline from value `val`.
MapError kline_field(int f, const JsonValue& val, RawKline& k) {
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

// What a kline message keeps of its text while it is read: the members the
// record uses, each its last value, and nothing of any other member.
struct Envelope {
    Member stream, data;
    // Of "data" (when an object): "E", "e", "k", "s".
    Member event_time, event, kline, symbol;
    // Of "k": the members by declared order (an object), or the first ten
    // elements and their count (an array).
    Member k[10];
    std::size_t k_count = 0;
};

MapError map_kline(const Envelope& m, RawKline& out) {
    const JsonValue& k = m.kline.value;
    if (k.type == JsonType::Array) {
        const std::size_t n = m.k_count;
        for (std::size_t i = 0; i < n && i < 10; ++i)
            if (MapError e = kline_field(static_cast<int>(i), m.k[i].value, out)) return e;
        if (n < 10)
            return "invalid length " + std::to_string(n) + ", expected " + KLINE_RECORD + " with 10 elements";
        if (n > 10) return "invalid length " + std::to_string(n) + ", expected fewer elements in array";
        return std::nullopt;
    }
    if (k.type != JsonType::Object) return invalid_type(k, KLINE_RECORD);
    for (int f : KLINE_SORTED)
        if (m.k[f].seen)
            if (MapError e = kline_field(f, m.k[f].value, out)) return e;
    for (int f = 0; f < 10; ++f)
        if (!m.k[f].seen) return missing(KLINE_KEYS[f]);
    return std::nullopt;
}

struct RawPayload {
    const std::string* symbol = nullptr;
    RawKline kline;
};

MapError map_payload(const Envelope& m, RawPayload& out) {
    // "E", "e", "k", "s": the order the members are taken in.
    if (m.event_time.seen) {
        std::int64_t unused;
        if (MapError e = read_i64(m.event_time.value, unused)) return e;
    }
    if (m.event.seen) {
        const std::string* unused;
        if (MapError e = read_string(m.event.value, unused)) return e;
    }
    if (m.kline.seen)
        if (MapError e = map_kline(m, out.kline)) return e;
    if (m.symbol.seen)
        if (MapError e = read_string(m.symbol.value, out.symbol)) return e;
    if (!m.event.seen) return missing("e");
    if (!m.event_time.seen) return missing("E");
    if (!m.symbol.seen) return missing("s");
    if (!m.kline.seen) return missing("k");
    return std::nullopt;
}

MapError map_envelope(const Envelope& m, RawPayload& out) {
    // "data" before "stream".
    if (m.data.seen)
        if (MapError e = map_payload(m, out)) return e;
    if (m.stream.seen) {
        const std::string* unused;
        if (MapError e = read_string(m.stream.value, unused)) return e;
    }
    if (!m.stream.seen) return missing("stream");
    if (!m.data.seen) return missing("data");
    return std::nullopt;
}

bool is_kline_message(const Envelope& m) {
    return m.data.seen && m.data.value.type == JsonType::Object && m.event.seen &&
           m.event.value.type == JsonType::String && m.event.value.text == "kline";
}

// Fills an Envelope from the reader's events. Which member a value belongs to
// is known from the names met at the three levels that matter; a "data" or
// "k" met again starts over, as its last value is the one that counts.
class EnvelopeReader final : public live::JsonVisitor {
public:
    Envelope m;
    bool object_root = false;

    void value(std::size_t depth, JsonValue& v) override {
        switch (depth) {
            case 0: object_root = v.type == JsonType::Object; break;
            case 1: top_value(v); break;
            case 2:
                if (in_data_ && in_data_object_) data_value(v);
                break;
            case 3:
                if (in_data_ && in_data_object_ && in_kline_) kline_value(v);
                break;
            default: break;
        }
    }

    void key(std::size_t depth, std::string& name) override {
        if (depth == 1) {
            in_data_ = name == "data";
            top_ = in_data_ ? &m.data : name == "stream" ? &m.stream : nullptr;
        } else if (depth == 2 && in_data_) {
            in_kline_ = name == "k";
            member_ = name == "E" ? &m.event_time : name == "e" ? &m.event : in_kline_ ? &m.kline
                      : name == "s" ? &m.symbol : nullptr;
        } else if (depth == 3 && in_data_ && in_kline_ && m.kline.value.type == JsonType::Object) {
            k_member_ = nullptr;
            for (int f = 0; f < 10; ++f)
                if (name == KLINE_KEYS[f]) k_member_ = &m.k[f];
        }
    }

    void end(std::size_t) override {}

private:
    void top_value(JsonValue& v) {
        if (!object_root) return;
        if (in_data_) {
            // A new "data": nothing of an earlier one counts.
            m.event_time = m.event = m.kline = m.symbol = Member{};
            reset_kline();
            member_ = nullptr;
            in_kline_ = false;
            in_data_object_ = v.type == JsonType::Object;
        }
        if (top_) top_->take(v);
    }

    void data_value(JsonValue& v) {
        if (in_kline_) reset_kline();
        if (member_) member_->take(v);
    }

    void kline_value(JsonValue& v) {
        const JsonType t = m.kline.value.type;
        if (t == JsonType::Object) {
            if (k_member_) k_member_->take(v);
        } else if (t == JsonType::Array) {
            if (m.k_count < 10) m.k[m.k_count].take(v);
            ++m.k_count;
        }
    }

    void reset_kline() {
        for (Member& f : m.k) f = Member{};
        m.k_count = 0;
    }

    Member *top_ = nullptr, *member_ = nullptr, *k_member_ = nullptr;
    bool in_data_ = false, in_data_object_ = false, in_kline_ = false;
};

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
    EnvelopeReader reader;
    if (std::optional<std::string> e = live::read_json(text, reader)) return DataError::json(std::move(*e));
    if (!reader.object_root || !is_kline_message(reader.m)) return NotKline{};
    RawPayload p;
    if (MapError e = map_envelope(reader.m, p)) return DataError::json(std::move(*e));
    return kline_to_event(p, interval);
}

}  // namespace qx::data
