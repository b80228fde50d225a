// Fractal adaptive moving average: an exponential average whose factor
// follows the fractal dimension of the last `period` prices, estimated from
// the ranges of the window's two halves and of the whole window.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct FramaState {
    std::optional<double> value;
    WindowRing<double> window;
    std::uint64_t period = 0;  // even, at least 2
    std::uint64_t half = 0;

    bool is_ready() const { return value.has_value(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        window.clear();
        value.reset();
    }
};

// Checks in order: 0, above MAX_PERIOD, 1 ("at least 2"), odd ("even").
Result<FramaState> frama_state_new(std::uint64_t period);
std::optional<double> frama_update(FramaState& s, double x);
void frama_batch(FramaState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
