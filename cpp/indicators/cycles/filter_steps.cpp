/*
 * Fills the coefficients of the shared filter steps. Each constructor sets only the period fields
 * and the coefficients, so running values keep their defaults and a new state starts like a
 * cleared one.
 */
#include "indicators/cycles/filter_steps.hpp"

#include <cmath>

namespace qx {

SuperSmootherState super_smoother_state_for_length(double length, std::uint64_t period) {
    SuperSmootherState s;
    s.period = period;
    // Length 10 gives angle ≈ 0.4443, e ≈ 0.6413 and cos ≈ 0.9029, so c2 ≈ 1.1581, c3 ≈ -0.4112
    // and c1 ≈ 0.2532.
    const double angle = 4.442882938158366 / length;  // sqrt(2) * pi
    const double cs = std::cos(angle);
    const double e = std::exp(-angle);
    s.c3 = (-e) * e;
    s.c2 = (e + e) * cs;
    // c1 is taken as the remainder, so c1 + c2 + c3 is 1 up to rounding and a constant input
    // passes through unchanged.
    s.c1 = (1.0 - s.c2) - s.c3;
    return s;
}

SuperSmootherState super_smoother_state_new(std::uint64_t period) {
    return super_smoother_state_for_length(static_cast<double>(period), period);
}

HighPassState high_pass_state_new(std::uint64_t period) {
    HighPassState s;
    s.period = period;
    const double angle = 4.442212012175967 / static_cast<double>(period);  // 0.707 * 2pi
    const double c = std::cos(angle);
    s.alpha = ((std::sin(angle) + c) - 1.0) / c;
    // These are precomputed once, so each update step only multiplies by k, om2 and omsq.
    const double g = s.alpha * -0.5 + 1.0;
    s.k = g * g;
    const double om = 1.0 - s.alpha;
    s.om2 = om + om;
    s.omsq = om * om;
    return s;
}

RoofingFilterState roofing_filter_state_new(std::uint64_t lp_period, std::uint64_t hp_period) {
    RoofingFilterState s;
    s.lp_period = lp_period;
    s.hp_period = hp_period;
    s.smoother = super_smoother_state_new(lp_period);
    const double b = 6.283185307179586 / static_cast<double>(hp_period);  // 2pi
    const double c = std::cos(b);
    s.alpha = ((std::sin(b) + c) - 1.0) / c;
    s.gain = s.alpha * -0.5 + 1.0;
    // keep multiplies the last high-pass value in every roofing step.
    s.keep = 1.0 - s.alpha;
    return s;
}

}  // namespace qx
