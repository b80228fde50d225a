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

std::optional<double> fisher_transform_update(FisherTransformState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.window.push(x);
    if (!s.window.full()) return std::nullopt;
    double hi, lo;
    window_range(s.window, hi, lo);
    const double p = range_position(x, hi, lo);
    const double sm = s.smoothed * 0.67;
    double v = std::fma(p, 0.33, sm);
    v = min_second_on_nan(0.999, max_second_on_nan(-0.999, v));
    s.smoothed = v;
    const double t = std::log((v + 1.0) / (1.0 - v));
    const double h = s.fisher ? 0.5 * *s.fisher : 0.0;
    const double y = std::fma(t, 0.5, h);
    s.fisher = y;
    return y;
}

void fisher_transform_batch(FisherTransformState& s, std::span<const double> in, std::span<double> out) {
    default_batch(s, in, out, fisher_transform_update);
}

Result<InverseFisherTransformState> inverse_fisher_transform_state_new(double scale) {
    const double k = scale;
    // Reported with the period kind, as the class has always done.
    if (!(is_finite(k) && k > 0.0)) return CoreError::invalid_period("scale must be a positive finite number");
    InverseFisherTransformState s;
    s.scale = k;
    return s;
}

void inverse_fisher_transform_batch(InverseFisherTransformState& s, std::span<const double> in,
                                    std::span<double> out) {
    local_batch(s, in, out, inline_step<&inverse_fisher_transform_update>);
}

}  // namespace qx
