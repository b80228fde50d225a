/*
 * Builds and batch-runs EVENBETTERSINE: the constructor fixes the one-pole high-pass coefficients
 * and builds the two-pole smoother of ssf_length.
 */
#include "indicators/cycles/even_better_sine.hpp"

#include "core/batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<EvenBetterSineState> even_better_sine_state_new(std::uint64_t hp_period, std::uint64_t ssf_length) {
    if (hp_period == 0 || ssf_length == 0) return CoreError::period_zero();
    // hp_period only sets alpha; the smoother's length is the window length.
    if (ssf_length > MAX_PERIOD) return max_period_error();
    EvenBetterSineState s;
    s.hp_period = hp_period;
    s.ssf_length = ssf_length;
    s.smoother = super_smoother_state_new(ssf_length);
    const double b = 6.283185307179586 / static_cast<double>(hp_period);  // 2pi
    // alpha = (1 - sin b) / cos b with b = 2pi / hp_period. For hp_period 40: b ≈ 0.1571, sin ≈
    // 0.1564, cos ≈ 0.9877, so alpha ≈ 0.854.
    s.alpha = (1.0 - std::sin(b)) / std::cos(b);
    // With alpha ≈ 0.854 the gain is ≈ 0.927; it scales each input difference in the high-pass
    // step.
    s.gain = safe_midpoint(1.0, s.alpha);
    return s;
}

void even_better_sine_batch(EvenBetterSineState& s, std::span<const double> in, std::span<double> out) {
    local_batch(s, in, out, inline_step<&even_better_sine_update>);
}

}  // namespace qx
