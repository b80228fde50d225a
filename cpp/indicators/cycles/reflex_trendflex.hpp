// REFLEX and TRENDFLEX (the smoothed series against the line through its
// window's ends, or against its older values, over a decaying mean square) and
// UNIVERSALOSC (the smoothed half two-bar difference over a decaying peak).
#pragma once
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/window_ring.hpp"
#include "indicators/cycles/filter_steps.hpp"

namespace qx {

// The state of both REFLEX and TRENDFLEX.
struct FlexState {
    SuperSmootherState smoother;  // length period * 0.5; its period field holds `period`
    std::optional<double> last;
    WindowRing<double> smoothed;  // the last period + 1 smoother outputs
    std::uint64_t period = 0;
    double mean_square = 0.0;
    // A mean deviation at most this times the newest smoothed value is the
    // smoother's rounding, not a bend (flex_finish); fixed at construction.
    double rounding_floor = 0.0;

    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return period + 1; }
    void reset() {
        smoother.clear();
        last.reset();
        smoothed.clear();
        mean_square = 0.0;
    }
};

Result<FlexState> flex_state_new(std::uint64_t period);
std::optional<double> reflex_update(FlexState& s, double x);
std::optional<double> trendflex_update(FlexState& s, double x);
void reflex_batch(FlexState& s, std::span<const double> in, std::span<double> out);
void trendflex_batch(FlexState& s, std::span<const double> in, std::span<double> out);

struct UniversalOscillatorState {
    SuperSmootherState smoother;
    double x1 = 0.0;  // previous input
    double x2 = 0.0;  // input two back
    std::uint8_t seen = 0;  // inputs taken, saturating at 2
    std::optional<double> last;
    std::uint64_t period = 0;
    double peak = 0.0;

    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return 3; }
    void reset() {
        smoother.clear();
        x1 = x2 = 0.0;
        seen = 0;
        last.reset();
        peak = 0.0;
    }
};

Result<UniversalOscillatorState> universal_oscillator_state_new(std::uint64_t period);

inline std::optional<double> universal_oscillator_update(UniversalOscillatorState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    if (s.seen < 2) [[unlikely]] {
        s.x2 = s.x1;
        s.x1 = x;
        s.seen += 1;
        return std::nullopt;
    }
    const double w = (x - s.x2) * 0.5;
    if (!is_finite(w)) [[unlikely]] {
        // The difference overflowed: only the input history moves.
        s.x2 = s.x1;
        s.x1 = x;
        return s.last;
    }
    const double f = super_smoother_update(s.smoother, w);
    s.peak = std::fmax(s.peak * 0.991, std::fabs(f));
    double out = 0.0;
    if (s.peak > 0.0) {
        out = f / s.peak;
        if (out < -1.0) out = -1.0;
        if (out > 1.0) out = 1.0;
    }
    s.x2 = s.x1;
    s.x1 = x;
    s.last = out;
    return out;
}

void universal_oscillator_batch(UniversalOscillatorState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
