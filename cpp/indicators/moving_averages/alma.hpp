// Arnaud Legoux moving average: window weights follow a Gaussian bell placed
// at `offset` within the window, its width set by `sigma`.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/core_error.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct AlmaState {
    std::optional<double> value;
    std::vector<double> weights;  // normalised; weights[0] pairs with the oldest input
    WindowRing<double> window;
    std::uint64_t period = 0;
    double offset = 0.0;
    double sigma = 0.0;

    bool is_ready() const { return value.has_value(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        window.clear();
        value.reset();
    }
};

// Checks period (0, MAX_PERIOD), offset finite in [0, 1], sigma finite > 0.
Result<AlmaState> alma_state_new(std::uint64_t period, double offset, double sigma);
std::optional<double> alma_update(AlmaState& s, double x);
void alma_batch(AlmaState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
