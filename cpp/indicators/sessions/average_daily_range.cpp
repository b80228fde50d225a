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

void average_daily_range_new_day(AverageDailyRangeState& s, std::int64_t d, const Candle& c) {
    if (s.day.open) {
        // The new range is added first and an evicted one taken off after.
        const double r = s.day_high - s.day_low;
        double evicted = 0.0;
        const bool left = s.ranges.push(r, evicted);
        s.range_sum = r + s.range_sum;
        if (left) s.range_sum = s.range_sum - evicted;
        // Only ranges near the top of the double range can make the sum
        // non-finite, and only a range that dwarfs the others leaves a
        // residue that outweighs them; the sum is then re-summed from the
        // ring, so a huge day stops counting once it has left the window.
        guard_sums(s.ranges, evicted, r, abs_magnitude, [](const auto& r) { return window_sum(r); }, s.range_sum);
        // A ring of flat days sums to exactly 0: a mean of ranges is never
        // below 0, and a huge day that left among flat ones (which the rule
        // above does not re-sum) would leave the sum a residue of either sign.
        s.nonzero = count_nonzero(s.nonzero, r, evicted);
        hold_sum(s.nonzero, s.range_sum);
    }
    s.day.advance(d);
    s.day_high = c.high;
    s.day_low = c.low;
}

}  // namespace qx
