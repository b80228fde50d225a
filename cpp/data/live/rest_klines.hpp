// Historical klines from the exchange's REST interface: one GET per call,
// the JSON rows read into validated candles. No Python here: the binding
// calls it with the interpreter lock released.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "data/data_error.hpp"
#include "data/live/http_client.hpp"
#include "data/live/utf8_text.hpp"

namespace qx::data::live {

inline constexpr std::uint16_t MAX_KLINE_LIMIT = 1000;
// The exchange's public REST host: no port, no trailing "/".
inline constexpr const char* DEFAULT_REST_BASE = "https://api.binance.com";

// "{base}/api/v3/klines?symbol={SYMBOL}&interval={text}&limit={n}" with
// "&startTime=" and "&endTime=" when given; nothing is escaped here (the URL
// parser percent-encodes what a request line cannot carry).
std::string kline_url(std::string_view base, std::string_view symbol_upper, Interval interval, std::uint16_t limit,
                      std::optional<std::int64_t> start_ms, std::optional<std::int64_t> end_ms);

// The symbol in upper case by the Unicode mapping.
std::string upper_case(std::string_view utf8);


// The response body (already valid UTF-8) as candles in row order, or the
// first failure: kind Json (with its position), MalformedPayload "bad {} '{}'"
// or Core (a candle check).
Outcome<std::vector<Candle>> decode_rest_klines(std::string_view text);

// The whole fetch; `http` overrides the client's settings (tests only).
Outcome<std::vector<Candle>> fetch_rest_klines(std::string_view base, std::string_view symbol, Interval interval,
                                               std::uint16_t limit, std::optional<std::int64_t> start_ms,
                                               std::optional<std::int64_t> end_ms,
                                               const HttpSettings& http = HttpSettings{});

}  // namespace qx::data::live
