// A Jurik-style smoother: an exponential first stage, a smoothed detrended
// term scaled by a phase ratio, and a second-stage correction added to the
// previous output. No window; a value from the first input on.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"

namespace qx {

struct JmaState {
    std::optional<double> value;
    std::uint64_t period = 0;
    double phase = 0.0;
    double beta = 0.0;
    double alpha = 0.0;
    double phase_ratio = 0.0;
    double e0 = 0.0;    // first-stage smooth
    double det0 = 0.0;  // detrended term
    double det1 = 0.0;  // correction
    std::uint32_t power = 0;

    bool is_ready() const { return value.has_value(); }
    std::uint64_t warmup_period() const { return 1; }
    void reset() {
        value.reset();
        e0 = det0 = det1 = 0.0;
    }
};

// Checks period (0, MAX_PERIOD), phase finite, power in 1..=4.
Result<JmaState> jma_state_new(std::uint64_t period, double phase, std::uint32_t power);
std::optional<double> jma_update(JmaState& s, double x);
void jma_batch(JmaState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
