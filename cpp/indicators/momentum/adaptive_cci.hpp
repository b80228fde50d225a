// Adaptive CCI: the CCI measured around an adaptive average of the typical
// price, whose smoothing constant follows the efficiency ratio of the last
// `period` typical prices (between a 2- and a 30-period exponential rate,
// squared).
#pragma once
#include <cstdint>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct AdaptiveCciState {
    std::optional<double> average;  // none until the first full window
    std::optional<double> last_value;
    WindowRing<double> typical;     // `period` typical prices, oldest first
    std::uint64_t period = 0;

    bool is_ready() const { return last_value.has_value(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        average.reset();
        last_value.reset();
        typical.clear();
    }
};

// Zero, MAX_PERIOD, then period 1 ("adaptive CCI needs period >= 2").
Result<AdaptiveCciState> adaptive_cci_state_new(std::uint64_t period);

std::optional<double> adaptive_cci_update(AdaptiveCciState& s, const Candle& c);

}  // namespace qx
