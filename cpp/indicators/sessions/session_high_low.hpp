// SessionHighLow: the running high and low of the local session.
#pragma once
#include <array>
#include <cstdint>
#include <limits>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "indicators/sessions/session_calendar.hpp"

namespace qx {

struct SessionHighLowState {
    SessionDate session;
    double high = -std::numeric_limits<double>::infinity();
    double low = std::numeric_limits<double>::infinity();
    std::int32_t utc_offset_minutes = 0;

    bool is_ready() const { return session.open; }
    std::uint64_t warmup_period() const { return 1; }
    void reset() {
        session.reset();
        high = -std::numeric_limits<double>::infinity();
        low = std::numeric_limits<double>::infinity();
    }
};

inline Result<SessionHighLowState> session_high_low_state_new(std::int32_t utc_offset_minutes) {
    SessionHighLowState s;
    s.utc_offset_minutes = utc_offset_minutes;
    return s;
}

// (session high, session low) on every candle; a new date starts both at the
// candle's own high and low, even a date before the stored one.
inline std::array<double, 2> session_high_low_update(SessionHighLowState& s, const Candle& c) {
    if (s.session.advance(candle_local_day(c.timestamp, s.utc_offset_minutes))) {
        s.high = c.high;
        s.low = c.low;
    } else {
        if (c.high > s.high) s.high = c.high;
        if (c.low < s.low) s.low = c.low;
    }
    return {s.high, s.low};
}

}  // namespace qx
