/*
 * Builds the cycle oscillator states from a period, precomputing every coefficient the inline
 * updates use, and runs each update over a column. Center of gravity keeps a window ring and, once
 * it is full, weights the newest value 1 through the oldest value period.
 */
#include "indicators/cycles/cycle_oscillators.hpp"

#include <cmath>

#include "core/batch.hpp"
#include "core/period.hpp"

namespace qx {

namespace {
// 2 / (period + 1); period 9 gives 0.2.
double period_alpha(std::uint64_t period) { return 2.0 / (static_cast<double>(period) + 1.0); }
}  // namespace

Result<CyberneticCycleState> cybernetic_cycle_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    CyberneticCycleState s;
    s.period = period;
    s.alpha = period_alpha(period);
    // (1 - alpha/2)^2; alpha 0.2 gives 0.9^2 = 0.81.
    const double g = (-0.5 * s.alpha) + 1.0;
    s.k = g * g;
    const double m = 1.0 - s.alpha;
    s.m2 = m + m;
    s.msq = m * m;
    return s;
}

void cybernetic_cycle_batch(CyberneticCycleState& s, std::span<const double> in, std::span<double> out) {
    local_batch(s, in, out, inline_step<&cybernetic_cycle_update>);
}

Result<InstantaneousTrendlineState> instantaneous_trendline_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    InstantaneousTrendlineState s;
    s.period = period;
    const double a = period_alpha(period);
    s.alpha = a;
    // k0 = a - a^2/4, k1 = a^2/2, k2 = a - 3a^2/4, the input weights of the recurrence.
    s.k0 = ((a * a) * -0.25) + a;
    s.k1 = (0.5 * a) * a;
    s.k2 = ((-0.75 * a) * a) + a;
    const double m = 1.0 - a;
    s.m2 = m + m;
    s.msq = m * m;
    return s;
}

void instantaneous_trendline_batch(InstantaneousTrendlineState& s, std::span<const double> in,
                                   std::span<double> out) {
    local_batch(s, in, out, inline_step<&instantaneous_trendline_update>);
}

Result<CenterOfGravityState> center_of_gravity_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    CenterOfGravityState s;
    s.period = period;
    s.window = WindowRing<double>(period);
    return s;
}

std::optional<double> center_of_gravity_update(CenterOfGravityState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.window.push(x);
    // No output until the window holds period values.
    if (!s.window.full()) return std::nullopt;
    const std::size_t n = s.window.size();
    double num = 0.0, den = 0.0;
    for (std::size_t i = 0; i < n; ++i) {  // newest first: weight 1 .. period
        const double v = s.window[n - 1 - i];
        num = num + (static_cast<double>(i) + 1.0) * v;
        den = den + v;
    }
    // A denominator within machine epsilon of zero gives 0. Otherwise the result is (period + 1)/2
    // minus the weighted mean position: period 3 over equal values v gives 2 - 6v/3v = 0.
    const double r = std::fabs(den) > 2.220446049250313e-16
                         ? (static_cast<double>(s.period) + 1.0) * 0.5 - num / den
                         : 0.0;
    s.last = r;
    return r;
}

void center_of_gravity_batch(CenterOfGravityState& s, std::span<const double> in, std::span<double> out) {
    default_batch(s, in, out, center_of_gravity_update);
}

}  // namespace qx
