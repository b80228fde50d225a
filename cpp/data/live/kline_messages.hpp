// Kline messages of the exchange's combined websocket stream: one JSON text to
// a KlineEvent, to nothing (a valid message of another kind), or to the
// DataError that says what is wrong with it. Pure: no state between messages.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "data/data_error.hpp"

namespace qx::data {

struct KlineEvent {
    std::string symbol;  // "data" "s", lower-cased
    double open;
    double high;
    double low;
    double close;
    double volume;
    std::int64_t open_time;  // "k" "t", ms since the Unix epoch
    bool is_closed;          // "k" "x"
    Interval interval;       // the stream's own code, never read from the message
};

// Not a kline message: passed over.
struct NotKline {};

using WsDecode = std::variant<KlineEvent, NotKline, DataError>;

// Nesting deeper than 128 arrays and objects fails as JSON.
WsDecode decode_ws_message(std::string_view text, Interval interval);

}  // namespace qx::data
