/*
 * Builds and batch-runs FisherTransform and InverseFisherTransform: the period sizes the range
 * window, and the scale multiplies each input before tanh.
 */
#include "indicators/cycles/fisher_transform.hpp"

#include "core/batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<FisherTransformState> fisher_transform_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    FisherTransformState s;
    s.period = period;
    s.window = WindowRing<double>(period);
    return s;
}

void fisher_transform_batch(FisherTransformState& s, std::span<const double> in, std::span<double> out) {
    local_batch(s, in, out, inline_step<&fisher_transform_update>);
}

Result<InverseFisherTransformState> inverse_fisher_transform_state_new(double scale) {
    const double k = scale;
    // Reported with the period kind, as the class has always done.
    if (!(is_finite(k) && k > 0.0)) return CoreError::invalid_period("scale must be a positive finite number");
    InverseFisherTransformState s;
    // Scale 2 maps input 0.5 to tanh(1) ≈ 0.7616.
    s.scale = k;
    return s;
}

void inverse_fisher_transform_batch(InverseFisherTransformState& s, std::span<const double> in,
                                    std::span<double> out) {
    local_batch(s, in, out, inline_step<&inverse_fisher_transform_update>);
}

}  // namespace qx
