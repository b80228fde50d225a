// Adaptive Laguerre filter: a four-element Laguerre cascade whose damping
// factor is the median of the last five normalised tracking errors, each
// error placed within the range of the last `period` errors.
#pragma once
#include <array>
#include <cfloat>
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct AdaptiveLaguerreState {
    std::optional<double> filt;  // last filter output; present once an input was seen
    WindowRing<double> errors;   // |x - filt| of the last `period` inputs
    std::uint64_t period = 0;
    double l0 = 0.0, l1 = 0.0, l2 = 0.0, l3 = 0.0;
    double alpha = 1.0;
    std::array<double, 5> ratios{};  // oldest first
    std::uint32_t ratio_count = 0;
    // Largest and smallest error held, passing from -DBL_MAX / DBL_MAX.
    WindowExtremes extremes{-DBL_MAX, DBL_MAX};

    bool is_ready() const { return errors.full(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        filt.reset();
        errors.clear();
        l0 = l1 = l2 = l3 = 0.0;
        alpha = 1.0;
        ratio_count = 0;
        extremes = {-DBL_MAX, DBL_MAX};
    }
};

Result<AdaptiveLaguerreState> adaptive_laguerre_state_new(std::uint64_t period);
std::optional<double> adaptive_laguerre_update(AdaptiveLaguerreState& s, double x);
void adaptive_laguerre_batch(AdaptiveLaguerreState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
