// BinanceFeed: the live kline feed as a blocking poll. Each object owns its
// event loop and stream (data/live/kline_stream.hpp); the constructor, `next`
// and `close` drive the loop on the calling thread without the interpreter
// lock, so a slow peer holds only the thread that waits on it.
#include <cmath>
#include <exception>
#include <new>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>

#include "bindings/python/frame.hpp"
#include "data/live/binance_config.hpp"
#include "data/live/kline_stream.hpp"

namespace qx::py {

namespace {

struct BinanceFeedState {
    std::unique_ptr<data::LiveKlineStream> stream;
};

using KlineTuple = std::tuple<std::string, double, double, double, double, double, std::int64_t, bool>;

constexpr const char* FEED_CLOSED = "binance feed closed";

Outcome<BinanceFeedState> binance_feed_new(std::string_view symbols, std::uint8_t interval,
                                           std::optional<std::string> base_url) {
    auto code = data::interval_from_code(interval);
    if (!code.ok()) return code.error();
    std::vector<std::string> list = data::split_symbols(symbols);
    if (list.empty()) return StaticError{"at least one symbol is required"};
    data::BinanceConfig config;
    if (base_url) config.base_url = std::move(*base_url);
    std::variant<std::unique_ptr<data::LiveKlineStream>, data::DataError> r = data::DataError::io("");
    std::optional<std::string> loop_failure;
    without_lock([&] {
        try {
            r = data::LiveKlineStream::connect(list, code.value(), std::move(config));
        } catch (const std::system_error& e) {
            loop_failure = e.what();  // the event loop could not be made
        } catch (const std::bad_alloc&) {
            r = data::DataError::websocket("IO error: out of memory");
        } catch (const std::exception& e) {
            r = data::DataError::websocket(std::string("IO error: ") + e.what());
        }
    });
    if (loop_failure) return OwnedError{ErrorClass::Runtime, *loop_failure};
    if (auto* e = std::get_if<data::DataError>(&r)) return e->to_failure();
    return BinanceFeedState{std::get<std::unique_ptr<data::LiveKlineStream>>(std::move(r))};
}

// The wait of one call: whole milliseconds, NaN and values below zero giving
// none, values from 2^64 up the largest count.
data::Duration call_limit(double timeout_ms) {
    double ms = timeout_ms > 0.0 ? std::trunc(timeout_ms) : 0.0;
    if (ms >= 18446744073709551616.0) return data::Duration::millis(~std::uint64_t{0});
    return data::Duration::millis(static_cast<std::uint64_t>(ms));
}

// Runs without the interpreter lock (the lock policy of the method).
Outcome<std::optional<KlineTuple>> binance_feed_next(BinanceFeedState& s, double timeout_ms) {
    data::StreamPoll p = data::StreamEnd{};
    try {
        p = s.stream->next(call_limit(timeout_ms));
    } catch (const std::exception&) {
        return OwnedError{ErrorClass::Runtime, FEED_CLOSED};
    }
    if (std::holds_alternative<data::StreamTimeout>(p)) return std::optional<KlineTuple>{};
    if (auto* e = std::get_if<data::KlineEvent>(&p))
        return std::optional<KlineTuple>{KlineTuple{std::move(e->symbol), e->open, e->high, e->low, e->close, e->volume,
                                                    e->open_time, e->is_closed}};
    // The stream ended or a message failed: the error's own text is not shown.
    return OwnedError{ErrorClass::Runtime, FEED_CLOSED};
}

// Whatever the Close meets is dropped.
void binance_feed_close(BinanceFeedState& s) {
    try {
        (void)s.stream->close();
    } catch (const std::exception&) {
    }
}

}  // namespace

QX_CLASS(BinanceFeed) {
    return ClassDef<"BinanceFeed", BinanceFeedState, Contract::Plain>(
               "BinanceFeed(symbols, interval, base_url=None)",
               "A live Binance kline feed (blocking poll).\n\n"
               "The connect, read and reconnect pipeline is the data library's\n"
               "`BinanceKlineStream`, driven on a single-thread event loop; `next` releases\n"
               "the interpreter lock while it waits.\n"
               "\n"
               "`symbols` is one str, the symbols separated by commas (case-insensitive).\n"
               "`interval` is the kline code `0..=15`, in this order:\n"
               "\n"
               "    0 1s    2 3m    4 15m   6 1h    8 4h    10 8h    12 1d    14 1w\n"
               "    1 1m    3 5m    5 30m   7 2h    9 6h    11 12h   13 3d    15 1M\n"
               "\n"
               "(s seconds, m minutes, h hours, d days, w a week, M a month).\n"
               "`base_url` overrides the websocket endpoint root; omit it in production use.")
        .constructor<&binance_feed_new>()
        .method<"next", &binance_feed_next, Borrow::Exclusive, Lock::Released>(
            "next($self, timeout_ms=1000.0)",
            "Poll for the next kline event, waiting up to `timeout_ms`. Returns a\n"
            "`(symbol, open, high, low, close, volume, open_time, is_closed)` tuple, or\n"
            "`None` on timeout (call again). Raises once the stream is closed.")
        .noargs<&binance_feed_close, Borrow::Exclusive, Lock::Released>(
            "close", "Close the stream; subsequent `next` calls raise.")
        .build();
}

}  // namespace qx::py
