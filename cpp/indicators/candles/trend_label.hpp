// TrendLabel: +1.0, -1.0 or 0.0 by the sign of the least-squares slope of the
// last `period` values against their positions. Only the slope's numerator is
// formed (its sign is the slope's), from the whole window on every value.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct TrendLabelState {
    WindowRing<double> values;
    std::uint64_t period = 0;

    void reset() { values.clear(); }
    bool is_ready() const { return values.full(); }
    std::uint64_t warmup_period() const { return period; }
};

// period below 2 (0 included), then above MAX_PERIOD; then the window is reserved.
Result<TrendLabelState> trend_label_state_new(std::uint64_t period);

// A value that is not finite gives nothing and changes nothing.
std::optional<double> trend_label_update(TrendLabelState& s, double x);
void trend_label_batch(TrendLabelState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
