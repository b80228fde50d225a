// The live kline stream: one websocket connection (plain or TLS) to the
// exchange's combined kline stream, driven on the feed's own single-thread
// event loop. Connecting, reading with keep-alive, reconnecting with doubling
// waits and closing; no sockets or loop types leak out of this header.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "data/data_error.hpp"
#include "data/live/binance_config.hpp"
#include "data/live/kline_messages.hpp"

namespace qx::data {

// What one poll of the stream gives.
struct StreamEnd {};      // the stream is closed
struct StreamTimeout {};  // the caller's time limit passed first
using StreamPoll = std::variant<KlineEvent, DataError, StreamEnd, StreamTimeout>;

class KlineStreamImpl;

// The event loop and the stream it drives, owned together: the loop runs only
// inside `connect`, `next` and `close`, on the calling thread.
class LiveKlineStream {
public:
    // Validates (empty symbol list, zero attempt count), lower-cases the
    // symbols and makes the first connection, bounded by the configuration's
    // connect timeout.
    static std::variant<std::unique_ptr<LiveKlineStream>, DataError> connect(const std::vector<std::string>& symbols,
                                                                            Interval interval, BinanceConfig config);

    // Waits at most `limit` for the next kline, plus the handling of one
    // message at most (a kline that can be read at once comes back even with
    // a limit of zero). A wait cut short leaves the read, the read-silence
    // deadline and any reconnect in progress in the stream; the next call
    // carries on with them.
    StreamPoll next(Duration limit);

    // Sets the closed flag, then sends a Close and flushes it (waiting a
    // bounded time); a failure is returned, the flag stays set. None of the
    // three throws but for a loop that cannot be made (std::system_error,
    // from `connect`): every other failure is a DataError.
    std::optional<DataError> close();

    bool closed() const;
    const std::vector<std::string>& symbols() const;

    ~LiveKlineStream();
    LiveKlineStream(const LiveKlineStream&) = delete;
    LiveKlineStream& operator=(const LiveKlineStream&) = delete;

private:
    explicit LiveKlineStream(std::unique_ptr<KlineStreamImpl> impl);
    static std::variant<std::unique_ptr<LiveKlineStream>, DataError> connect_on(
        std::unique_ptr<KlineStreamImpl> impl, const std::vector<std::string>& symbols, Interval interval,
        BinanceConfig config);
    StreamPoll poll(Duration limit);
    std::optional<DataError> send_close();
    std::unique_ptr<KlineStreamImpl> impl_;
};

}  // namespace qx::data
