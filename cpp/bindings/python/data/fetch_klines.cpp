// fetch_binance_klines: historical klines from the exchange's REST interface,
// a module function whose request runs without the interpreter lock.
#include "bindings/python/candle_list.hpp"
#include "bindings/python/function.hpp"
#include "data/live/rest_klines.hpp"

namespace qx::py {

namespace {

// A type of its own for the fetch's value, so that the ToPy specialisation below decides how it
// becomes a Python object.
struct FetchedCandles {
    std::vector<Candle> candles;
};

// The ValueError text of the limit check. StaticError keeps only the pointer, so the text is a
// constant with static storage.
constexpr const char* LIMIT_TOO_BIG = "limit must be in 1..=1000";

// Runs with the lock released: the argument checks that follow conversion,
// then the fetch. Only native values reach it.
Outcome<FetchedCandles> fetch_klines(std::string symbol, std::uint8_t interval, std::uint32_t limit,
                                     std::optional<std::int64_t> start_ms, std::optional<std::int64_t> end_ms,
                                     std::optional<std::string> base_url) {
    // Maps the numeric interval code to the library's interval; an unknown code returns its
    // failure before any request is made.
    auto code = data::interval_from_code(interval);
    if (!code.ok()) return code.error();
    // Rejects limits that do not fit in 16 bits, so the narrowing cast below keeps the value:
    // 70000 fails here, and 1000 passes as 1000.
    if (limit > 65535) return StaticError{LIMIT_TOO_BIG};
    // Without base_url the default REST base is used; start_ms and end_ms pass through as given,
    // empty when the caller gave None.
    auto rows = data::live::fetch_rest_klines(base_url ? *base_url : data::live::DEFAULT_REST_BASE, symbol,
                                              code.value(), static_cast<std::uint16_t>(limit), start_ms, end_ms);
    // A failed request becomes the outcome's failure, which the function's frame raises as a
    // Python exception.
    if (!rows.ok()) return rows.error();
    // Moves the rows out of the result instead of copying them.
    return FetchedCandles{std::move(rows).value()};
}

}  // namespace

template <>
struct ToPy<FetchedCandles> {
    // A successful fetch becomes a Python list through candles_to_list.
    static PyObject* make(const FetchedCandles& v) { return candles_to_list(v.candles); }
};

// The text signature names the six parameters of fetch_klines in the same order, so each Python
// argument reaches the matching native one.
QX_FUNCTION(fetch_binance_klines) {
    return FunctionDef<"fetch_binance_klines">(
               "fetch_binance_klines(symbol, interval, limit, start_ms=None, end_ms=None, base_url=None)",
               "Fetch historical klines from the exchange's REST endpoint.\n"
               "\n"
               "`symbol` is the trading pair (case-insensitive). `interval` is the kline\n"
               "code `0..=15`, in this order:\n"
               "\n"
               "    0 1s    2 3m    4 15m   6 1h    8 4h    10 8h    12 1d    14 1w\n"
               "    1 1m    3 5m    5 30m   7 2h    9 6h    11 12h   13 3d    15 1M\n"
               "\n"
               "(s seconds, m minutes, h hours, d days, w a week, M a month).\n"
               "`limit` is the number of candles to request (`1..=1000`).\n"
               "`start_ms` and `end_ms` are optional inclusive Unix-millisecond bounds.\n"
               "`base_url` overrides the host; omit it in production use.\n"
               "\n"
               "Returns a list of `(open, high, low, close, volume, timestamp)` tuples.\n"
               "Blocks until the HTTP response arrives, releasing the interpreter lock\n"
               "while it waits.")
        .call<&fetch_klines, Lock::Released>()
        .build();
}

}  // namespace qx::py
