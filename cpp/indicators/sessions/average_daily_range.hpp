// AverageDailyRange: the mean high-low range of the last `period` finished
// local days. A day finishes when a candle of another local date arrives;
// days without candles are not counted, and the open day never contributes.
#pragma once
#include <cstdint>
#include <limits>
#include <optional>
#include <tuple>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/running_sum.hpp"
#include "indicators/base/window_ring.hpp"
#include "indicators/sessions/session_calendar.hpp"

namespace qx {

struct AverageDailyRangeState {
    SessionDate day;                // the open day
    WindowRing<double> ranges;      // finished days' ranges, oldest first
    std::uint64_t period = 14;
    double day_high = -std::numeric_limits<double>::infinity();
    double day_low = std::numeric_limits<double>::infinity();
    double range_sum = 0.0;         // kept step by step, rebuilt from the ring only after a huge range
    std::uint64_t nonzero = 0;      // ranges other than 0 in the ring (count_nonzero)
    std::int32_t utc_offset_minutes = 0;

    bool is_ready() const { return ranges.size() > 0; }
    // The days that fill the window, although a value comes after the first.
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        day.reset();
        ranges.clear();
        day_high = -std::numeric_limits<double>::infinity();
        day_low = std::numeric_limits<double>::infinity();
        range_sum = 0.0;
        nonzero = 0;
    }
};

Result<AverageDailyRangeState> average_daily_range_state_new(std::uint64_t period, std::int32_t utc_offset_minutes);

inline std::tuple<std::uint64_t, std::int32_t> average_daily_range_params(const AverageDailyRangeState& s) {
    return {s.period, s.utc_offset_minutes};
}

// The candle of another date: the open day finishes (its range enters the
// window) and the candle's date opens. Once a day, out of the step's loop.
[[gnu::noinline]] void average_daily_range_new_day(AverageDailyRangeState& s, std::int64_t d, const Candle& c);

[[gnu::always_inline]] inline std::optional<double> average_daily_range_update(AverageDailyRangeState& s,
                                                                                const Candle& c) {
    const std::int64_t d = candle_local_day(c.timestamp, s.utc_offset_minutes);
    if (s.day.same(d)) [[likely]] {
        if (c.high > s.day_high) s.day_high = c.high;
        if (c.low < s.day_low) s.day_low = c.low;
    } else {
        average_daily_range_new_day(s, d, c);
    }
    const std::size_t n = s.ranges.size();
    if (n == 0) return std::nullopt;
    return s.range_sum / static_cast<double>(n);
}

}  // namespace qx
