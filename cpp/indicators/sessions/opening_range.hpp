// OpeningRange and InitialBalance: the high-low range of the first `period`
// candles since construction or reset, then held fixed (locked). OpeningRange
// also reports the close's distance from the range's midpoint. Neither reads
// timestamps: the caller resets at the start of each session.
#pragma once
#include <array>
#include <cstdint>
#include <limits>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"

namespace qx {

struct OpeningRangeState {
    std::uint64_t period = 0;
    std::uint64_t count = 0;
    double high = -std::numeric_limits<double>::infinity();
    double low = std::numeric_limits<double>::infinity();
    bool locked = false;

    bool is_ready() const { return count > 0; }
    bool is_locked() const { return locked; }
    std::uint64_t warmup_period() const { return 1; }
    void reset() {
        count = 0;
        high = -std::numeric_limits<double>::infinity();
        low = std::numeric_limits<double>::infinity();
        locked = false;
    }
};

inline Result<OpeningRangeState> opening_range_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    OpeningRangeState s;
    s.period = period;
    return s;
}

[[gnu::always_inline]] inline void range_step(OpeningRangeState& s, const Candle& c) {
    if (s.locked) return;
    if (c.high > s.high) s.high = c.high;
    if (c.low < s.low) s.low = c.low;
    s.count += 1;
    if (s.count >= s.period) s.locked = true;
}

inline std::array<double, 3> opening_range_update(OpeningRangeState& s, const Candle& c) {
    range_step(s, c);
    return {s.high, s.low, c.close - safe_midpoint(s.low, s.high)};
}

inline std::array<double, 2> initial_balance_update(OpeningRangeState& s, const Candle& c) {
    range_step(s, c);
    return {s.high, s.low};
}

}  // namespace qx
