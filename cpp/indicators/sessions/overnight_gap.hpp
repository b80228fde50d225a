// OvernightGap and OvernightIntradayReturn: price movement split at the
// change of local date. The overnight move is a session's first open against
// the close accepted just before it, measured once per session; the intraday
// return follows each close against the session's first open.
#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "indicators/sessions/session_calendar.hpp"

namespace qx {

struct OvernightGapState {
    SessionDate session;
    std::optional<double> prev_close;
    std::optional<double> gap;  // the current session's, once measured
    std::int32_t utc_offset_minutes = 0;

    bool is_ready() const { return gap.has_value(); }
    std::uint64_t warmup_period() const { return 2; }
    void reset() {
        session.reset();
        prev_close.reset();
        gap.reset();
    }
};

inline Result<OvernightGapState> overnight_gap_state_new(std::int32_t utc_offset_minutes) {
    OvernightGapState s;
    s.utc_offset_minutes = utc_offset_minutes;
    return s;
}

// Nothing during the first session seen: its overnight needs an earlier close.
inline std::optional<double> overnight_gap_update(OvernightGapState& s, const Candle& c) {
    if (s.session.advance(candle_local_day(c.timestamp, s.utc_offset_minutes)) && s.prev_close)
        s.gap = ratio_return(*s.prev_close, c.open);
    s.prev_close = c.close;
    return s.gap;
}

struct OvernightIntradayReturnState {
    SessionDate session;
    std::optional<double> prev_close;
    std::optional<double> overnight;  // measured at the start of the current session
    double session_open = 0.0;        // the open of the session's first candle
    std::int32_t utc_offset_minutes = 0;

    // A pair comes on every candle once an overnight return is measured.
    bool is_ready() const { return overnight.has_value(); }
    std::uint64_t warmup_period() const { return 2; }
    void reset() {
        session.reset();
        prev_close.reset();
        overnight.reset();
        session_open = 0.0;
    }
};

inline Result<OvernightIntradayReturnState> overnight_intraday_return_state_new(std::int32_t utc_offset_minutes) {
    OvernightIntradayReturnState s;
    s.utc_offset_minutes = utc_offset_minutes;
    return s;
}

// (overnight return, intraday return).
inline std::optional<std::array<double, 2>> overnight_intraday_return_update(OvernightIntradayReturnState& s,
                                                                             const Candle& c) {
    if (s.session.advance(candle_local_day(c.timestamp, s.utc_offset_minutes))) {
        if (s.prev_close) s.overnight = ratio_return(*s.prev_close, c.open);
        s.session_open = c.open;
    }
    s.prev_close = c.close;
    if (!s.overnight) return std::nullopt;
    return std::array<double, 2>{*s.overnight, ratio_return(s.session_open, c.close)};
}

}  // namespace qx
