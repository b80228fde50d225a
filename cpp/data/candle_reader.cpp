#include "data/candle_reader.hpp"

#include <algorithm>
#include <array>
#include <new>
#include <cstring>
#include <string>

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

std::string join(const std::vector<std::string>& names, const char* sep) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += sep;
        out += names[i];
    }
    return out;
}

Failure missing_columns(const std::vector<std::string>& missing, const std::vector<std::string>& header) {
    return DataError::malformed("CSV header is missing required column(s) [" + join(missing, ", ") + "]; found [" +
                                join(header, ", ") +
                                "] \xE2\x80\x94 the first line must be a header naming "
                                "timestamp,open,high,low,close,volume")
        .to_failure();
}
}  // namespace

Outcome<CandleReaderState> candle_reader_new(std::string_view csv) {
    CsvRecordReader reader(skip_utf8_bom(csv));
    std::vector<std::string_view> fields;
    fields.reserve(16);
    CsvPosition pos;

    std::vector<std::string> header;
    if (reader.next(fields, pos))
        for (std::string_view f : fields) header.emplace_back(trim_white_space(f));

    std::vector<std::string> missing;
    for (const char* name : REQUIRED_COLUMNS) {
        bool found = false;
        for (const std::string& h : header) found = found || h == name;
        if (!found) missing.emplace_back(name);
    }
    if (!missing.empty()) return missing_columns(missing, header);

    // What each header position feeds; the first position at which a required
    // name comes again, where every record fails once it gets there.
    std::vector<int> column(header.size(), NOT_USED);
    std::size_t duplicate_at = header.size();
    {
        std::array<bool, 6> seen{};
        for (std::size_t i = 0; i < header.size() && duplicate_at == header.size(); ++i)
            for (int c = 0; c < 6; ++c)
                if (header[i] == REQUIRED_COLUMNS[c]) {
                    if (seen[c]) duplicate_at = i;
                    seen[c] = true;
                    column[i] = c;
                }
    }
    const std::size_t width = header.size();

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
    while (reader.next(fields, pos)) {
        if (fields.size() != width)
            return DataError::csv("CSV error: " + where(pos) + ": found record with " + std::to_string(fields.size()) +
                                  " fields, but the previous record has " + std::to_string(width) + " fields")
                .to_failure();
        double v[6] = {};  // v[1..5]: open, high, low, close, volume
        std::int64_t ts = 0;
        for (std::size_t i = 0; i < width; ++i) {
            if (i == duplicate_at)
                return DataError::csv("CSV deserialize error: " + where(pos) + ": duplicate field `" + header[i] + "`")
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
