// EVENBETTERSINE: a one-pole high-pass, the two-pole smoother, then the mean of
// the last three smoothed values over their root mean square, within [-1, 1].
#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/cycles/filter_steps.hpp"

namespace qx {

struct EvenBetterSineState {
    SuperSmootherState smoother;
    double x1 = 0.0;  // previous input
    bool has_x1 = false;
    double s0 = 0.0, s1 = 0.0, s2 = 0.0;  // smoothed values, newest first
    std::uint8_t smoothed = 0;            // how many of s0, s1, s2 exist (up to 3)
    std::optional<double> last;
    std::uint64_t hp_period = 0;
    std::uint64_t ssf_length = 0;
    double alpha = 0.0;
    double gain = 0.0;  // safe_midpoint(1, alpha), fixed at construction
    double hp1 = 0.0;

    std::array<std::uint64_t, 2> params() const { return {hp_period, ssf_length}; }
    std::optional<double> value() const { return last; }
    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return 3; }
    void reset() {
        smoother.clear();
        x1 = 0.0;
        has_x1 = false;
        s0 = s1 = s2 = 0.0;
        smoothed = 0;
        last.reset();
        hp1 = 0.0;
    }
};

Result<EvenBetterSineState> even_better_sine_state_new(std::uint64_t hp_period, std::uint64_t ssf_length);

inline std::optional<double> even_better_sine_update(EvenBetterSineState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    double h = 0.0;
    if (s.has_x1) [[likely]] {
        const double u = (x - s.x1) * s.gain;
        const double v = s.alpha * s.hp1;
        h = v + u;
    }
    s.x1 = x;
    s.has_x1 = true;
    s.hp1 = h;
    if (!is_finite(h)) [[unlikely]]
        return std::nullopt;
    const double f = super_smoother_update(s.smoother, h);
    s.s2 = s.s1;
    s.s1 = s.s0;
    s.s0 = f;
    if (s.smoothed < 3) [[unlikely]] {
        s.smoothed += 1;
        if (s.smoothed < 3) return std::nullopt;
    }
    const double p = (s.s2 * s.s2 + (s.s1 * s.s1 + s.s0 * s.s0)) / 3.0;
    double w = 0.0;
    if (p > 0.0) {
        w = ((s.s2 + (s.s0 + s.s1)) / 3.0) / std::sqrt(p);
        if (w < -1.0) w = -1.0;
        if (w > 1.0) w = 1.0;
    }
    s.last = w;
    return w;
}

void even_better_sine_batch(EvenBetterSineState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
