#include "data/live/rest_klines.hpp"

#include <clocale>
#include <cwctype>
#include <locale.h>
#include <nlohmann/json.hpp>

#include "core/numeric.hpp"
#include "data/decimal.hpp"
#include "data/live/json_text.hpp"
#include "data/live/utf8_text.hpp"

namespace qx::data::live {

using nlohmann::json;

namespace {

// ---------------------------------------------------------------- UTF-8

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xc0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xe0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

char32_t decode_at(std::string_view s, std::size_t i, std::size_t n) {
    const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[k])); };
    if (n == 1) return b(i);
    if (n == 2) return ((b(i) & 0x1f) << 6) | (b(i + 1) & 0x3f);
    if (n == 3) return ((b(i) & 0x0f) << 12) | ((b(i + 1) & 0x3f) << 6) | (b(i + 2) & 0x3f);
    return ((b(i) & 0x07) << 18) | ((b(i + 1) & 0x3f) << 12) | ((b(i + 2) & 0x3f) << 6) | (b(i + 3) & 0x3f);
}

// ---------------------------------------------------------------- JSON messages

// Positions: the line and column (both from 1) of the character at `idx`.
std::string at_position(std::string_view text, std::size_t idx) {
    std::size_t line = 1, col_start = 0;
    for (std::size_t k = 0; k < idx && k < text.size(); ++k)
        if (text[k] == '\n') ++line, col_start = k + 1;
    return " at line " + std::to_string(line) + " column " + std::to_string(idx - col_start + 1);
}

std::size_t skip_ws(std::string_view t, std::size_t p) {
    while (p < t.size() && (t[p] == ' ' || t[p] == '\t' || t[p] == '\n' || t[p] == '\r')) ++p;
    return p;
}

// The end (one past) of the valid JSON value starting at p (text already parsed).
std::size_t skip_value(std::string_view t, std::size_t p) {
    p = skip_ws(t, p);
    if (p >= t.size()) return p;
    if (t[p] == '"') {
        for (++p; p < t.size(); ++p) {
            if (t[p] == '\\') ++p;
            else if (t[p] == '"') return p + 1;
        }
        return p;
    }
    if (t[p] == '[' || t[p] == '{') {
        // Nesting counted without recursion; strings skipped whole.
        std::size_t depth = 0;
        for (; p < t.size(); ++p) {
            const char c = t[p];
            if (c == '"') {
                p = skip_value(t, p) - 1;
            } else if (c == '[' || c == '{') {
                ++depth;
            } else if (c == ']' || c == '}') {
                if (--depth == 0) return p + 1;
            }
        }
        return p;
    }
    while (p < t.size() && t[p] != ',' && t[p] != ']' && t[p] != '}' && t[p] != ' ' && t[p] != '\t' &&
           t[p] != '\n' && t[p] != '\r')
        ++p;
    return p;
}

// Start positions of the elements of the array at p, and of its closing ']'.
std::vector<std::size_t> element_starts(std::string_view t, std::size_t p, std::size_t& close) {
    std::vector<std::size_t> starts;
    p = skip_ws(t, p) + 1;  // past '['
    p = skip_ws(t, p);
    if (p < t.size() && t[p] == ']') {
        close = p;
        return starts;
    }
    while (p < t.size()) {
        p = skip_ws(t, p);
        starts.push_back(p);
        p = skip_ws(t, skip_value(t, p));
        if (p < t.size() && t[p] == ',') {
            ++p;
            continue;
        }
        break;
    }
    close = p;
    return starts;
}

std::string float_text(double v) {
    std::string s = format_double(v);
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

std::string unexpected(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        case json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case json::value_t::number_float: return "floating point `" + float_text(v.get<double>()) + "`";
        case json::value_t::string: return "string " + json(v.get<std::string>()).dump(-1, ' ', false, json::error_handler_t::replace);
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        default: return "value";
    }
}

constexpr const char* ROW = "tuple struct RawRestKline with 12 elements";
constexpr const char* FIELDS[5] = {"open", "high", "low", "close", "volume"};

// The JSON library quotes what it last read, which may end inside a
// character: the message is made valid UTF-8 before it leaves.
DataError json_error(const std::string& msg, std::string_view text, std::size_t idx) {
    return DataError::json(utf8_lossy(msg) + at_position(text, idx));
}

}  // namespace

std::string upper_case(std::string_view s) {
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t bad;
        const std::size_t n = utf8_sequence(s, i, bad);
        if (!n) {  // cannot come from a Python str; kept as it is
            out += s[i++];
            continue;
        }
        const char32_t cp = decode_at(s, i, n);
        i += n;
        if (cp < 0x80) {
            out += (cp >= 'a' && cp <= 'z') ? static_cast<char>(cp - 32) : static_cast<char>(cp);
        } else if (cp == 0xdf) {
            out += "SS";  // the one common mapping to two letters
        } else {
            const char32_t up = utf8 ? static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), utf8)) : cp;
            append_utf8(out, up);
        }
    }
    return out;
}

std::string kline_url(std::string_view base, std::string_view symbol, Interval interval, std::uint16_t limit,
                      std::optional<std::int64_t> start_ms, std::optional<std::int64_t> end_ms) {
    std::string url(base);
    url += "/api/v3/klines?symbol=";
    url += symbol;
    url += "&interval=";
    url += interval_text(interval);
    url += "&limit=" + std::to_string(limit);
    if (start_ms) url += "&startTime=" + std::to_string(*start_ms);
    if (end_ms) url += "&endTime=" + std::to_string(*end_ms);
    return url;
}

Outcome<std::vector<Candle>> decode_rest_klines(std::string_view text) {
    json root;
    if (std::optional<std::string> e = read_json(text, root)) return DataError::json(std::move(*e)).to_failure();
    const std::size_t root_start = skip_ws(text, 0);
    // The positions are found in the text the library has accepted, so they
    // agree with its tree; a disagreement still never reads out of bounds.
    const auto start_of = [&](const std::vector<std::size_t>& v, std::size_t k) {
        return k < v.size() ? v[k] : text.size();
    };
    const auto end_of = [&](std::size_t start) {
        const std::size_t e = skip_value(text, start);
        return e == 0 ? 0 : e - 1;
    };
    if (!root.is_array())
        return json_error("invalid type: " + unexpected(root) + ", expected a sequence", text, end_of(root_start))
            .to_failure();
    std::size_t close = 0;
    const std::vector<std::size_t> rows = element_starts(text, root_start, close);
    struct Raw {
        std::int64_t t;
        const std::string* f[5];
    };
    std::vector<Raw> raws;
    raws.reserve(root.size());
    for (std::size_t r = 0; r < root.size(); ++r) {
        const json& row = root[r];
        const std::size_t row_end = end_of(start_of(rows, r));
        if (!row.is_array())
            return json_error("invalid type: " + unexpected(row) + ", expected " + ROW, text, row_end).to_failure();
        std::size_t row_close = 0;
        const std::vector<std::size_t> el = element_starts(text, start_of(rows, r), row_close);
        Raw raw{};
        const std::size_t n = row.size();
        for (std::size_t k = 0; k < n && k < 12; ++k) {
            const json& v = row[k];
            const std::size_t at = end_of(start_of(el, k));
            if (k == 0) {
                if (v.is_number_integer() && !v.is_number_unsigned()) {
                    raw.t = v.get<std::int64_t>();
                } else if (v.is_number_unsigned()) {
                    const std::uint64_t u = v.get<std::uint64_t>();
                    if (u > static_cast<std::uint64_t>(INT64_MAX))
                        return json_error("invalid value: " + unexpected(v) + ", expected i64", text, at).to_failure();
                    raw.t = static_cast<std::int64_t>(u);
                } else {
                    return json_error("invalid type: " + unexpected(v) + ", expected i64", text, at).to_failure();
                }
            } else if (k <= 5) {
                if (!v.is_string())
                    return json_error("invalid type: " + unexpected(v) + ", expected a string", text, at).to_failure();
                raw.f[k - 1] = &v.get_ref<const std::string&>();
            }
        }
        if (n < 12)
            return json_error("invalid length " + std::to_string(n) + ", expected " + ROW, text, row_close)
                .to_failure();
        if (n > 12) return json_error("trailing characters", text, start_of(el, 12)).to_failure();
        raws.push_back(raw);
    }
    std::vector<Candle> out;
    out.reserve(raws.size());
    for (const Raw& raw : raws) {
        double v[5];
        for (int k = 0; k < 5; ++k) {
            if (parse_decimal(*raw.f[k], v[k]) != NumberError::None)
                return DataError::malformed(std::string("bad ") + FIELDS[k] + " '" + *raw.f[k] + "'").to_failure();
        }
        auto c = validate_candle(v[0], v[1], v[2], v[3], v[4], raw.t);
        if (!c.ok()) return DataError::core(c.error()).to_failure();
        out.push_back(c.value());
    }
    return out;
}

Outcome<std::vector<Candle>> fetch_rest_klines(std::string_view base, std::string_view symbol, Interval interval,
                                               std::uint16_t limit, std::optional<std::int64_t> start_ms,
                                               std::optional<std::int64_t> end_ms, const HttpSettings& http) {
    if (limit == 0 || limit > MAX_KLINE_LIMIT)
        return DataError::malformed("limit must be in 1..=" + std::to_string(MAX_KLINE_LIMIT) + ", got " +
                                    std::to_string(limit))
            .to_failure();
    const std::string url = kline_url(base, upper_case(symbol), interval, limit, start_ms, end_ms);
    HttpResponse resp;
    if (auto e = http_get(url, http, resp)) return e->to_failure();
    return decode_rest_klines(utf8_lossy(resp.body));
}

}  // namespace qx::data::live
