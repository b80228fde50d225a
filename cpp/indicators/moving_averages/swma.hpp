// Sine-weighted moving average: weights follow one arch of a sine over the
// window, smallest at both ends.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/core_error.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct SwmaState {
    WindowRing<double> window;
    std::vector<double> weights;  // weights[0] pairs with the oldest input
    std::uint64_t period = 0;
    double weight_sum = 0.0;

    bool is_ready() const { return window.full(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() { window.clear(); }
};

Result<SwmaState> swma_state_new(std::uint64_t period);
std::optional<double> swma_update(SwmaState& s, double x);
void swma_batch_into(SwmaState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
