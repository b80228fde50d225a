// SessionVwap: the volume-weighted typical price since the local session began.
#pragma once
#include <cstdint>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "indicators/sessions/session_calendar.hpp"

namespace qx {

struct SessionVwapState {
    SessionDate session;
    double pv_sum = 0.0;      // volume * typical price over the session
    double volume_sum = 0.0;  // volume over the session
    std::int32_t utc_offset_minutes = 0;

    bool is_ready() const { return session.open; }
    std::uint64_t warmup_period() const { return 1; }
    void reset() {
        session.reset();
        pv_sum = 0.0;
        volume_sum = 0.0;
    }
};

inline Result<SessionVwapState> session_vwap_state_new(std::int32_t utc_offset_minutes) {
    SessionVwapState s;
    s.utc_offset_minutes = utc_offset_minutes;
    return s;
}

// A value on every candle: the candle's own typical price while the session
// has seen no volume.
inline std::optional<double> session_vwap_update(SessionVwapState& s, const Candle& c) {
    if (s.session.advance(candle_local_day(c.timestamp, s.utc_offset_minutes))) {
        s.pv_sum = 0.0;
        s.volume_sum = 0.0;
    }
    const double typical = (c.high + c.low + c.close) / 3.0;
    s.pv_sum = c.volume * typical + s.pv_sum;
    s.volume_sum = c.volume + s.volume_sum;
    return s.volume_sum > 0.0 ? s.pv_sum / s.volume_sum : typical;
}

}  // namespace qx
