/*
 * Builds and steps a Jurik-style smoother. jma_state_new checks the period, phase and power. It
 * derives beta from the period, alpha as beta to the given power, and a clamped phase ratio.
 * jma_update seeds from the first finite input. After that it chains the first-stage smooth, the
 * detrended term and the correction, and each of these reads the value updated just before it.
 */
#include "indicators/moving_averages/jma.hpp"

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"

namespace qx {

Result<JmaState> jma_state_new(std::uint64_t period, double phase, std::uint32_t power) {
    if (auto e = check_period(period)) return *e;
    if (!is_finite(phase)) return CoreError::invalid_period("JMA phase must be a finite value");
    if (power < 1 || power > 4) return CoreError::invalid_period("JMA power must be in 1..=4");
    JmaState s;
    s.period = period;
    s.phase = phase;
    s.power = power;
    // Period 10 gives g = 4.05 and beta = 4.05 / 6.05, about 0.669. Period 1 gives beta 0, so
    // alpha is 0 for every power.
    const double g = (static_cast<double>(period) - 1.0) * 0.45;
    s.beta = g / (2.0 + g);
    const double b = s.beta;
    // Explicit products in a fixed order rather than pow(), so every platform
    // gives the same bits.
    switch (power) {
        case 1: s.alpha = b; break;
        case 2: s.alpha = b * b; break;
        case 3: s.alpha = b * (b * b); break;
        default: s.alpha = (b * b) * (b * b); break;
    }
    // Phase 0 gives a ratio of 1.5, and any phase below -100 or above 100 reaches the clamp.
    double ratio = phase / 100.0 + 1.5;
    if (ratio < 0.5) ratio = 0.5;
    if (ratio > 2.5) ratio = 2.5;
    s.phase_ratio = ratio;
    return s;
}

std::optional<double> jma_update(JmaState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    if (!s.value) {
        s.e0 = x;
        s.value = x;
        return x;
    }
    const double a = s.alpha;
    const double j = *s.value;
    s.e0 = s.e0 * a + x * (1.0 - a);
    s.det0 = s.beta * s.det0 + (1.0 - s.beta) * (x - s.e0);
    s.det1 = (a * a) * s.det1 + (((s.det0 * s.phase_ratio + s.e0) - j) * (1.0 - a)) * (1.0 - a);
    const double out = j + s.det1;
    s.value = out;
    return out;
}

void jma_batch(JmaState& s, std::span<const double> in, std::span<double> out) {
    run_flat([&] { local_batch(s, in, out, inline_step<jma_update>); });
}

}  // namespace qx
