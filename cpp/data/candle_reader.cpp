#include "data/candle_reader.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/csv_reader.hpp"
#include "data/data_error.hpp"
#include "data/decimal.hpp"

namespace qx::data {

namespace {
constexpr int NOT_USED = -1;
constexpr int TIMESTAMP = 0;

std::string where(const CsvPosition& pos) {
    return "record " + std::to_string(pos.record) + " (line: " + std::to_string(pos.line) +
           ", byte: " + std::to_string(pos.byte) + ")";
}

// The header names quoted in the missing-column text: at most this many, each
// at most this many characters, so that the text stays short whatever the
// first line holds (a whole file without a line end, a stray quote).
constexpr std::size_t SHOWN_NAMES = 32;
constexpr std::size_t SHOWN_NAME_CHARS = 64;

// `name` as the text shows it: whole up to SHOWN_NAME_CHARS characters, else
// its first SHOWN_NAME_CHARS - 1 characters and an ellipsis. Reads no further
// than the cut.
void append_shown_name(std::string& out, std::string_view name) {
    std::size_t chars = 0, cut = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if ((static_cast<unsigned char>(name[i]) & 0xC0) == 0x80) continue;  // inside a character
        if (chars == SHOWN_NAME_CHARS - 1) cut = i;
        if (++chars > SHOWN_NAME_CHARS) {
            out.append(name.substr(0, cut));
            out += "\xE2\x80\xA6";  // ...
            return;
        }
    }
    out.append(name);
}

Failure missing_columns(const std::vector<const char*>& missing, std::span<const std::string_view> fields) {
    std::string text = "CSV header is missing required column(s) [";
    for (std::size_t i = 0; i < missing.size(); ++i) {
        if (i) text += ", ";
        text += missing[i];
    }
    text += "]; found [";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) text += ", ";
        if (i == SHOWN_NAMES) {
            text += "\xE2\x80\xA6";
            break;
        }
        append_shown_name(text, trim_white_space(fields[i]));
    }
    text +=
        "] \xE2\x80\x94 the first line must be a header naming "
        "timestamp,open,high,low,close,volume";
    return DataError::malformed(std::move(text)).to_failure();
}

Failure unclosed_quote(const CsvPosition& pos, std::uint64_t quote_byte) {
    return DataError::csv("CSV error: " + where(pos) + ": unterminated quote: the quoted field opened at byte " +
                          std::to_string(quote_byte) + " is not closed before the end of the text")
        .to_failure();
}
}  // namespace

Outcome<CandleReaderState> candle_reader_new(std::string_view csv) {
    CsvRecordReader reader(skip_utf8_bom(csv));
    std::vector<std::string_view> fields;
    fields.reserve(16);
    CsvPosition pos;

    // The header's fields are read in place (views into the text or the
    // reader's buffer, valid until the next read): nothing of the first line
    // is copied, however long it is.
    const CsvRead first = reader.next(fields, pos);
    if (first == CsvRead::UnclosedQuote) return unclosed_quote(pos, reader.open_quote_byte());
    if (first == CsvRead::End) fields.clear();
    const std::size_t width = fields.size();

    // What each header position feeds; the first position at which a required
    // name comes again, where every record fails once it gets there.
    std::vector<int> column(width, NOT_USED);
    std::size_t duplicate_at = width;
    std::array<bool, 6> seen{};
    for (std::size_t i = 0; i < width; ++i) {
        const std::string_view name = trim_white_space(fields[i]);
        for (int c = 0; c < 6; ++c)
            if (name == REQUIRED_COLUMNS[c]) {
                if (seen[c] && duplicate_at == width) duplicate_at = i;
                seen[c] = true;
                if (duplicate_at >= i) column[i] = c;
            }
    }
    std::vector<const char*> missing;
    for (int c = 0; c < 6; ++c)
        if (!seen[c]) missing.push_back(REQUIRED_COLUMNS[c]);
    if (!missing.empty()) return missing_columns(missing, fields);

    CandleReaderState state;
    {
        // About one record a line: the candles are stored without regrowing.
        std::size_t lines = 0;
        for (const char *p = csv.data(), *end = p + csv.size();
             (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))); ++p)
            ++lines;
        // A candle record takes at least 12 bytes; blank lines are no records.
        try {
            state.candles.reserve(std::min(lines, csv.size() / 12));
        } catch (const std::bad_alloc&) {
            // Grown as records come instead.
        }
    }
    for (;;) {
        const CsvRead got = reader.next(fields, pos);
        if (got == CsvRead::End) break;
        if (got == CsvRead::UnclosedQuote) return unclosed_quote(pos, reader.open_quote_byte());
        if (fields.size() != width)
            return DataError::csv("CSV error: " + where(pos) + ": found record with " + std::to_string(fields.size()) +
                                  " fields, but the previous record has " + std::to_string(width) + " fields")
                .to_failure();
        double v[6] = {};  // v[1..5]: open, high, low, close, volume
        std::int64_t ts = 0;
        for (std::size_t i = 0; i < width; ++i) {
            if (i == duplicate_at)
                return DataError::csv("CSV deserialize error: " + where(pos) + ": duplicate field `" +
                                      REQUIRED_COLUMNS[column[i]] + "`")
                    .to_failure();
            const int c = column[i];
            if (c == NOT_USED) continue;
            const std::string_view text = trim_white_space(fields[i]);
            if (c != TIMESTAMP && read_plain_decimal(text, v[c])) continue;
            const NumberError e = c == TIMESTAMP ? parse_timestamp(text, ts) : parse_decimal(text, v[c]);
            if (e != NumberError::None)
                return DataError::csv("CSV deserialize error: " + where(pos) + ": field " + std::to_string(i) + ": " +
                                      (c == TIMESTAMP ? integer_error_text(e) : float_error_text(e)))
                    .to_failure();
        }
        Result<Candle> candle = validate_candle(v[1], v[2], v[3], v[4], v[5], ts);
        if (!candle.ok()) return DataError::core(candle.error()).to_failure();
        state.candles.push_back(candle.value());
    }
    return state;
}

}  // namespace qx::data
