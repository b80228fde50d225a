// TimeBasedStop: a time exit that ignores prices and reports the share of its
// bar budget used so far, 1.0 once `max_bars` candles have been seen.
#pragma once
#include <cstdint>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"

namespace qx {

struct TimeBasedStopState {
    std::optional<double> progress;  // the last value given
    std::uint64_t max_bars = 0;
    std::uint64_t bars = 0;  // candles seen since construction or reset

    bool is_ready() const { return bars > 0; }
    std::uint64_t warmup_period() const { return 1; }
    void reset() {
        progress.reset();
        bars = 0;
    }
};

Result<TimeBasedStopState> time_based_stop_state_new(std::uint64_t max_bars);

// min(bars / max_bars, 1.0), both counts as doubles. The count keeps growing
// past the budget.
inline std::optional<double> time_based_stop_update(TimeBasedStopState& s, const Candle&) {
    s.bars += 1;
    const double r = static_cast<double>(s.bars) / static_cast<double>(s.max_bars);
    const double p = r < 1.0 ? r : 1.0;
    s.progress = p;
    return p;
}

}  // namespace qx
