// The recursive filter steps the cycle filters share: the two-pole smoother,
// the two-pole high-pass and the roofing filter (a one-pole high-pass whose
// output the two-pole smoother smooths).
//
// The filters are recursive, so every grouping below is part of the result:
// a regrouped sum drifts away over a long series. No product is fused (the
// build turns contraction off). The steps take finite inputs only; owners test
// finiteness first. The constructors validate nothing: owners check their
// parameters before building these.
#pragma once
#include <cstdint>
#include <optional>

#include "core/numeric.hpp"

namespace qx {

// Two-pole low-pass smoother. The first two outputs of a fresh state are its
// inputs; the recursion runs from the third input on.
struct SuperSmootherState {
    double x1 = 0.0;  // previous input
    double f1 = 0.0;  // last output
    double f2 = 0.0;  // output before last
    // Steps taken, saturating at 2: x1 and f1 exist after one, f2 after two.
    std::uint8_t seen = 0;
    std::uint64_t period = 0;  // smoothing length as given
    double c1 = 0.0, c2 = 0.0, c3 = 0.0;

    bool has_output() const { return seen != 0; }
    std::optional<double> last_output() const {
        if (seen == 0) return std::nullopt;
        return f1;
    }
    void clear() {
        x1 = f1 = f2 = 0.0;
        seen = 0;
    }
};

// Coefficients for a smoothing length (angle = sqrt(2)*pi / length); an owner
// smoothing over a derived length (REFLEX: period * 0.5) passes that length.
SuperSmootherState super_smoother_state_for_length(double length, std::uint64_t period);
// The usual case: the length is `period` converted to double.
SuperSmootherState super_smoother_state_new(std::uint64_t period);

[[gnu::always_inline]] inline double super_smoother_update(SuperSmootherState& s, double x) {
    double y;
    if (s.seen == 2) [[likely]] {
        const double m = safe_midpoint(x, s.x1);
        const double p = s.c1 * m;
        const double q = s.c2 * s.f1;
        const double sum = q + p;
        y = s.c3 * s.f2 + sum;
    } else {
        y = x;
        s.seen += 1;
    }
    s.f2 = s.f1;
    s.f1 = y;
    s.x1 = x;
    return y;
}

// Two-pole high-pass (cut-off constant 0.707 * 2pi). Its first two values are 0.0.
struct HighPassState {
    double x1 = 0.0;  // previous input
    double x2 = 0.0;  // input before last
    // Steps taken, saturating at 2: x1 exists after one, x2 after two.
    std::uint8_t seen = 0;
    std::uint64_t period = 0;
    double alpha = 0.0;
    // Fixed at construction from alpha, with the rounding of the written formula:
    // k = (alpha * -0.5 + 1)^2, twice (1 - alpha) and (1 - alpha)^2.
    double k = 0.0, om2 = 0.0, omsq = 0.0;
    double hp1 = 0.0;  // last high-pass value
    double hp2 = 0.0;  // high-pass value before last

    bool has_output() const { return seen != 0; }
    void clear() {
        x1 = x2 = 0.0;
        seen = 0;
        hp1 = hp2 = 0.0;
    }
};

HighPassState high_pass_state_new(std::uint64_t period);

[[gnu::always_inline]] inline double high_pass_update(HighPassState& s, double x) {
    double y;
    if (s.seen == 2) [[likely]] {
        const double a = s.om2 * s.hp1;
        const double d = (x - (s.x1 + s.x1)) + s.x2;
        const double b = d * s.k;
        y = (a + b) - s.omsq * s.hp2;
    } else {
        y = 0.0;
        s.seen += 1;
    }
    s.hp2 = s.hp1;
    s.hp1 = y;
    s.x2 = s.x1;
    s.x1 = x;
    return y;
}

// One-pole high-pass at `hp_period` (cut-off constant 2pi; its gain
// (1 - alpha/2) is not squared) followed by the two-pole smoother at `lp_period`.
struct RoofingFilterState {
    double x1 = 0.0;  // previous input of the high-pass
    bool has_x1 = false;
    SuperSmootherState smoother;
    std::optional<double> last;  // last smoothed value
    std::uint64_t lp_period = 0;
    std::uint64_t hp_period = 0;
    double alpha = 0.0;
    double gain = 0.0;  // alpha * -0.5 + 1, fixed at construction
    double keep = 0.0;  // 1 - alpha, fixed at construction
    double hp1 = 0.0;   // last high-pass value

    void clear() {
        x1 = 0.0;
        has_x1 = false;
        smoother.clear();
        last.reset();
        hp1 = 0.0;
    }
};

RoofingFilterState roofing_filter_state_new(std::uint64_t lp_period, std::uint64_t hp_period);

// Nothing when the high-pass value is not finite: the high-pass part has then
// advanced (and keeps the non-finite value), the smoother has not.
[[gnu::always_inline]] inline std::optional<double> roofing_filter_update(RoofingFilterState& s, double x) {
    double h = 0.0;
    if (s.has_x1) [[likely]] {
        const double u = (x - s.x1) * s.gain;
        const double v = s.keep * s.hp1;
        h = v + u;
    }
    s.hp1 = h;
    s.x1 = x;
    s.has_x1 = true;
    if (!is_finite(h)) [[unlikely]]
        return std::nullopt;
    const double y = super_smoother_update(s.smoother, h);
    s.last = y;
    return y;
}

}  // namespace qx
