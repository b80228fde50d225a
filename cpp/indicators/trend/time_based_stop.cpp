/*
 * Validates max_bars with the period check, which rejects zero, so the progress division has a
 * nonzero divisor.
 */
#include "indicators/trend/time_based_stop.hpp"

#include "core/period.hpp"

namespace qx {

Result<TimeBasedStopState> time_based_stop_state_new(std::uint64_t max_bars) {
    if (auto e = check_period(max_bars)) return *e;
    TimeBasedStopState s;
    s.max_bars = max_bars;
    return s;
}

}  // namespace qx
