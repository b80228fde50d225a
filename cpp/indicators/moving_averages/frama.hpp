// Fractal adaptive moving average: an exponential average whose factor
// follows the fractal dimension of the last `period` prices, estimated from
// the ranges of the window's two halves and of the whole window.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct FramaState {
    std::optional<double> value;
    WindowRing<double> window;
    std::uint64_t period = 0;  // even, at least 2
    std::uint64_t half = 0;

    bool is_ready() const { return value.has_value(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        window.clear();
        value.reset();
    }
};

// Checks in order: 0, above MAX_PERIOD, 1 ("at least 2"), odd ("even").
Result<FramaState> frama_state_new(std::uint64_t period);

// The factor from the scaled ranges of the whole window (n3) and its halves.
// A flat window or a flat half has no dimension: the slowest factor.
inline double frama_alpha(double n3, double n1, double n2) {
    if (!(n3 > 0.0 && n1 > 0.0 && n2 > 0.0)) return 0.01;
    const double d = (std::log(n1 + n2) - std::log(n3)) / 0.6931471805599453;
    double f = std::exp((d - 1.0) * -4.6);
    if (f < 0.01) f = 0.01;
    if (f > 1.0) f = 1.0;
    return f;
}

// Inline, so that the caller receives the value in registers.
inline std::optional<double> frama_update(FramaState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.window.push(x);
    if (!s.window.full()) return std::nullopt;
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Each half scanned oldest first with strict compares, the two side by
    // side. The values are finite, so the whole window's extremes are those of
    // the halves' (a zero's sign cannot reach hi - lo).
    double hi1 = -inf, lo1 = inf, hi2 = -inf, lo2 = inf;
    const std::size_t half = static_cast<std::size_t>(s.half);
    for (std::size_t i = 0; i < half; ++i) {
        const double a = s.window[i], b = s.window[half + i];
        if (a > hi1) hi1 = a;
        if (a < lo1) lo1 = a;
        if (b > hi2) hi2 = b;
        if (b < lo2) lo2 = b;
    }
    const double hi = hi2 > hi1 ? hi2 : hi1, lo = lo2 < lo1 ? lo2 : lo1;
    const double alpha = frama_alpha((hi - lo) / static_cast<double>(s.period),
                                     (hi1 - lo1) / static_cast<double>(s.half),
                                     (hi2 - lo2) / static_cast<double>(s.half));
    const double p = s.value ? *s.value : x;
    const double out = (1.0 - alpha) * p + x * alpha;
    // A window spanning more than the largest double has no factor, and an
    // average that became non-finite would stay so for good: such an input
    // gives nothing and the average carries on as it was.
    if (!is_finite(out)) [[unlikely]]
        return std::nullopt;
    s.value = out;
    return out;
}
void frama_batch(FramaState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
