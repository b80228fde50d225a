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

char32_t decode_at(std::string_view s, std::size_t i, std::size_t n) {
    const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[k])); };
    if (n == 1) return b(i);
    if (n == 2) return ((b(i) & 0x1f) << 6) | (b(i + 1) & 0x3f);
    if (n == 3) return ((b(i) & 0x0f) << 12) | ((b(i + 1) & 0x3f) << 6) | (b(i + 2) & 0x3f);
    return ((b(i) & 0x07) << 18) | ((b(i + 1) & 0x3f) << 12) | ((b(i + 2) & 0x3f) << 6) | (b(i + 3) & 0x3f);
}

bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t bad;
        const std::size_t n = utf8_sequence(s, i, bad);
        if (!n) return false;
        i += n;
    }
    return true;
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

// The start of element `k` of the array whose "[" is at `open`, or of its
// closing "]" when it has no element `k` (valid text only).
std::size_t element_start(std::string_view t, std::size_t open, std::size_t k) {
    std::size_t p = skip_ws(t, open + 1);
    if (p < t.size() && t[p] == ']') return p;
    for (std::size_t i = 0; i < k && p < t.size(); ++i) {
        p = skip_ws(t, skip_value(t, p));
        if (p >= t.size() || t[p] != ',') break;
        p = skip_ws(t, p + 1);
    }
    return p;
}

std::string float_text(double v) {
    std::string s = format_double(v);
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

std::string json_quoted(const std::string& s) {
    return json(s).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string unexpected(const JsonValue& v) {
    return json_unexpected(v, {&float_text, &json_quoted});
}

constexpr const char* ROW = "tuple struct RawRestKline with 12 elements";
constexpr const char* FIELDS[5] = {"open", "high", "low", "close", "volume"};

// Where a row failure points: the last byte of the top-level value, of row
// `row`, or of its element `element`; the start of that element; or the
// closing bracket of the row.
enum class Spot : std::uint8_t { RootEnd, RowEnd, ElementEnd, ElementStart, RowClose };

struct RowFailure {
    std::string message;
    Spot spot;
    std::size_t row, element;
};

// The rows as the reader meets them. Each complete row becomes a candle at
// once; ignored elements are never kept. Failures keep the order of a check
// of the whole text first, then the row shapes and types, then the prices and
// candle checks row by row: the first of each kind is kept, and the reading
// goes on to the end of the text for a JSON failure that would come first.
class RowReader final : public JsonVisitor {
public:
    std::vector<Candle> candles;
    std::optional<RowFailure> shape;  // a row shape or element type
    std::optional<DataError> row;     // a price text or candle check

    void value(std::size_t depth, JsonValue& v) override {
        if (shape) return;
        if (depth == 0) {
            if (v.type != JsonType::Array) fail("invalid type: " + unexpected(v) + ", expected a sequence", Spot::RootEnd);
        } else if (depth == 1) {
            ++rows_;
            elements_ = 0;
            if (v.type != JsonType::Array)
                fail("invalid type: " + unexpected(v) + ", expected " + ROW, Spot::RowEnd);
        } else if (depth == 2) {
            element(elements_++, v);
        }
    }

    void key(std::size_t, std::string&) override {}

    void end(std::size_t depth) override {
        if (shape || depth != 1) return;
        if (elements_ < 12) {
            fail("invalid length " + std::to_string(elements_) + ", expected " + ROW, Spot::RowClose, elements_);
            return;
        }
        if (row) return;  // nothing after the first failing row is returned
        double v[5];
        for (int k = 0; k < 5; ++k) {
            if (parse_decimal(fields_[k], v[k]) != NumberError::None) {
                row = DataError::malformed(std::string("bad ") + FIELDS[k] + " '" + fields_[k] + "'");
                return;
            }
        }
        auto c = validate_candle(v[0], v[1], v[2], v[3], v[4], time_);
        if (!c.ok()) {
            row = DataError::core(c.error());
            return;
        }
        candles.push_back(c.value());
    }

private:
    void element(std::size_t k, JsonValue& v) {
        if (k == 0) {
            if (v.type == JsonType::Integer) {
                time_ = v.integer;
            } else if (v.type == JsonType::Unsigned && v.unsigned_integer <= static_cast<std::uint64_t>(INT64_MAX)) {
                time_ = static_cast<std::int64_t>(v.unsigned_integer);
            } else if (v.type == JsonType::Unsigned) {
                fail("invalid value: " + unexpected(v) + ", expected i64", Spot::ElementEnd, k);
            } else {
                fail("invalid type: " + unexpected(v) + ", expected i64", Spot::ElementEnd, k);
            }
        } else if (k <= 5) {
            if (v.type == JsonType::String)
                fields_[k - 1] = std::move(v.text);
            else
                fail("invalid type: " + unexpected(v) + ", expected a string", Spot::ElementEnd, k);
        } else if (k == 12) {
            fail("trailing characters", Spot::ElementStart, k);
        }
    }

    void fail(std::string message, Spot spot, std::size_t element = 0) {
        shape = RowFailure{std::move(message), spot, rows_ == 0 ? 0 : rows_ - 1, element};
    }

    std::size_t rows_ = 0, elements_ = 0;
    std::int64_t time_ = 0;
    std::string fields_[5];
};

// The failure with its position, found again in the text (valid JSON by now:
// the positions are only looked for once the whole text has been read).
DataError shape_error(std::string_view text, const RowFailure& f) {
    const auto end_of = [&](std::size_t start) {
        const std::size_t e = skip_value(text, start);
        return e == 0 ? 0 : e - 1;
    };
    const std::size_t root = skip_ws(text, 0);
    std::size_t at = 0;
    if (f.spot == Spot::RootEnd) {
        at = end_of(root);
    } else {
        const std::size_t row = element_start(text, root, f.row);
        switch (f.spot) {
            case Spot::RowEnd: at = end_of(row); break;
            case Spot::ElementEnd: at = end_of(element_start(text, row, f.element)); break;
            default: at = element_start(text, row, f.element); break;  // ElementStart, RowClose
        }
    }
    // The JSON library may quote what it last read, which may end inside a
    // character: the message is made valid UTF-8 before it leaves.
    return DataError::json(utf8_lossy(f.message) + at_position(text, at));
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
    RowReader rows;
    if (std::optional<std::string> e = read_json(text, rows)) return DataError::json(std::move(*e)).to_failure();
    if (rows.shape) return shape_error(text, *rows.shape).to_failure();
    if (rows.row) return rows.row->to_failure();
    return std::move(rows.candles);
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
    // A body is read where it lies; only one with invalid UTF-8 is copied.
    if (valid_utf8(resp.body)) return decode_rest_klines(resp.body);
    return decode_rest_klines(utf8_lossy(resp.body));
}

}  // namespace qx::data::live
