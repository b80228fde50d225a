// Demand index: buying against selling pressure. Each candle's relative
// volume counts in full on the side of the price move and damped
// exponentially on the other; both pressures are smoothed and compared.
#pragma once
#include <cmath>
#include <cstdint>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/running_sum.hpp"
#include "indicators/base/ema.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct DemandIndexState {
    bool has_prev = false;  // the previous candle: only its high, low and close are read
    // Not in the candle's order: high and low side by side would be copied
    // as one vector, read back from the two stores that kept them.
    double prev_high = 0.0;
    double prev_close = 0.0;
    double prev_low = 0.0;
    WindowRing<double> volumes;  // the current candle's volume included
    WindowRing<double> ranges;   // two-candle ranges
    EmaState buying;             // seed length 1: the first pressure is the average
    EmaState selling;
    std::uint64_t period = 0;
    double volume_sum = 0.0;
    double range_sum = 0.0;
    double last_value = 0.0;  // repeated when a ratio would divide by zero
    bool has_output = false;

    bool is_ready() const { return has_output; }
    std::uint64_t warmup_period() const { return period + 1; }
    void reset() {
        has_prev = false;
        volumes.clear();
        ranges.clear();
        buying.reset();
        selling.reset();
        volume_sum = 0.0;
        range_sum = 0.0;
        last_value = 0.0;
        has_output = false;
    }
};

Result<DemandIndexState> demand_index_state_new(std::uint64_t period);

namespace detail {
// A pressure enters its average only when finite; an overflowed one is
// compared as it is.
inline double demand_pressure(EmaState& avg, double p) {
    if (!is_finite(p)) return p;
    return *ema_update(avg, p);
}
}  // namespace detail

inline std::optional<double> demand_index_update(DemandIndexState& s, const Candle& c) {
    // The window sums are never rebuilt for ordinary input; one that huge
    // volumes or ranges have made non-finite, or that a volume or range
    // dwarfing every other has just left, is re-summed from its window, so it
    // recovers once they have left.
    double left = 0.0;
    if (s.volumes.push(c.volume, left)) s.volume_sum = s.volume_sum - left;
    s.volume_sum = s.volume_sum + c.volume;
    guard_sums(s.volumes, left, c.volume, abs_magnitude, [](const auto& r) { return window_sum(r); }, s.volume_sum);

    const bool had_prev = s.has_prev;
    const double ph = s.prev_high, pl = s.prev_low, pc = s.prev_close;
    s.has_prev = true;
    s.prev_high = c.high;
    s.prev_low = c.low;
    s.prev_close = c.close;
    if (!had_prev) return std::nullopt;

    const double hi = c.high > ph ? c.high : ph;
    const double lo = c.low < pl ? c.low : pl;
    const double range = hi - lo;
    if (s.ranges.push(range, left)) s.range_sum = s.range_sum - left;
    s.range_sum = range + s.range_sum;
    guard_sums(s.ranges, left, range, abs_magnitude, [](const auto& r) { return window_sum(r); }, s.range_sum);
    if (!s.ranges.full()) return std::nullopt;

    const double pd = static_cast<double>(s.period);
    const double avg_volume = s.volume_sum / pd;
    const double avg_range = s.range_sum / pd;
    const auto repeat = [&] {
        s.has_output = true;
        return s.last_value;
    };
    if (avg_volume == 0.0 || avg_range == 0.0) return repeat();
    const double p0 = ((pc + pc) + (ph + pl)) * 0.25;
    if (p0 == 0.0) return repeat();
    const double p1 = ((c.close + c.close) + (c.high + c.low)) * 0.25;
    if (p1 == 0.0) return repeat();

    const double dp = (p1 - p0) / (p1 < p0 ? p1 : p0);
    const double vr = c.volume / avg_volume;
    const double k = (p1 * 3.0) / avg_range;
    double e = k * std::fabs(dp);
    if (!(e <= 88.0)) e = 88.0;  // a NaN product is capped too
    const double damped = vr / std::exp(e);
    const double buy = dp > 0.0 ? vr : damped;
    const double sell = dp > 0.0 ? damped : vr;
    const double b = detail::demand_pressure(s.buying, buy);
    const double sl = detail::demand_pressure(s.selling, sell);
    double di = 0.0;
    if (b > sl) di = (1.0 - sl / b) * 100.0;
    else if (sl > b) di = (1.0 - b / sl) * (-100.0);
    s.last_value = di;
    s.has_output = true;
    return di;
}

}  // namespace qx
