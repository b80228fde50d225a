// CSV text to validated candles: the whole text is read when the reader is
// made; afterwards it only hands out the candles.
#pragma once
#include <span>
#include <string_view>
#include <vector>

#include "core/candle.hpp"
#include "core/core_error.hpp"

namespace qx::data {

struct CandleReaderState {
    std::vector<Candle> candles;  // in input order, filled once
};

// The header names every text must have, in the order the messages list them.
inline constexpr const char* REQUIRED_COLUMNS[6] = {"timestamp", "open", "high", "low", "close", "volume"};

// Parses the text (one leading UTF-8 byte-order mark dropped). The first
// failure is a DataError (CSV, malformed header, or a candle check) as the
// frame's owned-text failure; nothing is kept then.
Outcome<CandleReaderState> candle_reader_new(std::string_view csv);

}  // namespace qx::data
