// Settings of the live kline stream, the symbol list and stream URL it is
// connected with, and the doubling reconnect delay: the plain logic under the
// connection (no sockets here).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/data_error.hpp"

namespace qx::data {

// A whole number of seconds plus nanoseconds (below 1e9).
struct Duration {
    std::uint64_t secs = 0;
    std::uint32_t nanos = 0;

    static constexpr Duration seconds(std::uint64_t s) { return {s, 0}; }
    static constexpr Duration millis(std::uint64_t ms) {
        return {ms / 1000, static_cast<std::uint32_t>(ms % 1000) * 1000000u};
    }
    static constexpr Duration max() { return {~std::uint64_t{0}, 999999999u}; }
    friend constexpr bool operator==(const Duration&, const Duration&) = default;
    friend constexpr bool operator<(const Duration& a, const Duration& b) {
        return a.secs != b.secs ? a.secs < b.secs : a.nanos < b.nanos;
    }
};

// Twice `d`, carrying whole seconds out of the nanoseconds; the largest
// duration when the seconds would overflow.
Duration doubled(Duration d);

// The delay before the next reconnect attempt: twice `d`, capped at `cap`
// (the cap applies only after doubling, never to the first delay).
Duration next_backoff(Duration d, Duration cap);

inline constexpr const char* DEFAULT_STREAM_BASE = "wss://stream.binance.com:9443";

struct BinanceConfig {
    std::string base_url = DEFAULT_STREAM_BASE;
    Duration read_timeout = Duration::seconds(300);
    Duration initial_backoff = Duration::seconds(1);
    Duration max_backoff = Duration::seconds(30);
    std::uint64_t max_message_size = 8u << 20;
    std::uint64_t max_frame_size = 2u << 20;
    std::uint32_t max_reconnect_attempts = 6;
    // Longest time one connection attempt (lookup, TCP, TLS and the upgrade
    // handshake) may take, so a peer that never answers cannot hold a caller.
    Duration connect_timeout = Duration::seconds(30);
};

// The checks made before anything touches the network, and the lower-cased
// symbol list: an empty list first, then a zero attempt count.
std::optional<DataError> check_stream_request(const std::vector<std::string>& symbols, const BinanceConfig& config);
std::vector<std::string> lower_symbols(const std::vector<std::string>& symbols);

// base_url + "/stream?streams=" + "sym@kline_<interval>" joined with "/",
// the base used verbatim.
std::string stream_url(const std::string& base_url, const std::vector<std::string>& lowered, Interval interval);

// The constructor's symbols text: cut at ",", blanks (Unicode White_Space)
// trimmed from both ends of each piece, empty pieces dropped, order and
// duplicates kept, letter case untouched.
std::vector<std::string> split_symbols(std::string_view text);

}  // namespace qx::data
