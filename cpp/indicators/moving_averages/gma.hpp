// Geometric moving average of positive values: the exponential of the mean
// natural logarithm of the last `period` accepted inputs.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct GmaState {
    WindowRing<double> logs;
    std::uint64_t period = 0;
    double log_sum = 0.0;
    std::uint64_t since_resum = 0;

    bool is_ready() const { return logs.full(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        logs.clear();
        log_sum = 0.0;
        since_resum = 0;
    }
};

Result<GmaState> gma_state_new(std::uint64_t period);
// Accepts only finite x > 0; anything else gives nothing and changes nothing.
std::optional<double> gma_update(GmaState& s, double x);
void gma_batch(GmaState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
