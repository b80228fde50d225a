// SessionRange: the high-low range of each 8-hour block of the local day
// (hours 0-7, 8-15 and 16-23), restarted at every new local date.
#pragma once
#include <array>
#include <cstdint>
#include <limits>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "indicators/sessions/session_calendar.hpp"

namespace qx {

struct SessionRangeState {
    SessionDate session;
    std::array<double, 3> high;  // an empty block is (-inf, +inf)
    std::array<double, 3> low;
    std::int32_t utc_offset_minutes = 0;

    SessionRangeState() { clear_blocks(); }
    bool is_ready() const { return session.open; }
    std::uint64_t warmup_period() const { return 1; }
    void clear_blocks() {
        high.fill(-std::numeric_limits<double>::infinity());
        low.fill(std::numeric_limits<double>::infinity());
    }
    void reset() {
        session.reset();
        clear_blocks();
    }
};

inline Result<SessionRangeState> session_range_state_new(std::int32_t utc_offset_minutes) {
    SessionRangeState s;
    s.utc_offset_minutes = utc_offset_minutes;
    return s;
}

// The three ranges on every candle; a block without candles, or whose high
// equals its low, reports 0.
[[gnu::always_inline]] inline std::array<double, 3> session_range_update(SessionRangeState& s, const Candle& c) {
    const std::int64_t secs = local_seconds(c.timestamp, s.utc_offset_minutes);
    if (s.session.advance(local_day(secs))) s.clear_blocks();
    const std::size_t block = static_cast<std::size_t>(hour_of_day(second_of_day(secs)) / 8);
    if (c.high > s.high[block]) s.high[block] = c.high;
    if (c.low < s.low[block]) s.low[block] = c.low;
    std::array<double, 3> out;
    for (std::size_t b = 0; b < 3; ++b) out[b] = s.high[b] >= s.low[b] ? s.high[b] - s.low[b] : 0.0;
    return out;
}

}  // namespace qx
