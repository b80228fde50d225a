#include "indicators/sessions/average_daily_range.hpp"

#include "core/period.hpp"

namespace qx {

Result<AverageDailyRangeState> average_daily_range_state_new(std::uint64_t period, std::int32_t utc_offset_minutes) {
    if (auto e = check_period(period)) return *e;
    AverageDailyRangeState s;
    s.ranges = WindowRing<double>(period);
    s.period = period;
    s.utc_offset_minutes = utc_offset_minutes;
    return s;
}

}  // namespace qx
