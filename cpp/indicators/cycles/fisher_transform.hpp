// FisherTransform (the smoothed position of a price in its window's range,
// through 0.5 * ln((1 + v) / (1 - v)) and smoothed again) and
// InverseFisherTransform (tanh of the scaled input).
#pragma once
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

// max and min that give their second operand when either is NaN, so a NaN
// position passes the clamp (std::max/min give the first, fmax/fmin drop it).
inline double max_second_on_nan(double a, double b) { return a > b ? a : b; }
inline double min_second_on_nan(double a, double b) { return a < b ? a : b; }

// The position of x in [lo, hi] on the scale -1 .. +1: 2q - 1 rounded once;
// 0.0 for a flat window.
inline double range_position(double x, double hi, double lo) {
    const double span = hi - lo;
    if (!(span > 0.0)) return 0.0;
    return std::fma((x - lo) / span, 2.0, -1.0);
}

// The largest and smallest value a window holds (its values are finite), by a
// pass over every value. Four running pairs kept in registers so that the
// compares do not wait on one another; the extremes do not depend on the order
// of the pass (only which of two equal zeros is kept, which no caller can see).
inline void window_range(const WindowRing<double>& w, double& hi, double& lo) {
    const double* a = w.data();
    const std::size_t n = w.size();
    double h0 = -INFINITY, h1 = -INFINITY, h2 = -INFINITY, h3 = -INFINITY;
    double l0 = INFINITY, l1 = INFINITY, l2 = INFINITY, l3 = INFINITY;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        h0 = a[i] > h0 ? a[i] : h0;
        l0 = a[i] < l0 ? a[i] : l0;
        h1 = a[i + 1] > h1 ? a[i + 1] : h1;
        l1 = a[i + 1] < l1 ? a[i + 1] : l1;
        h2 = a[i + 2] > h2 ? a[i + 2] : h2;
        l2 = a[i + 2] < l2 ? a[i + 2] : l2;
        h3 = a[i + 3] > h3 ? a[i + 3] : h3;
        l3 = a[i + 3] < l3 ? a[i + 3] : l3;
    }
    for (; i < n; ++i) {
        h0 = a[i] > h0 ? a[i] : h0;
        l0 = a[i] < l0 ? a[i] : l0;
    }
    h0 = h1 > h0 ? h1 : h0;
    h2 = h3 > h2 ? h3 : h2;
    l0 = l1 < l0 ? l1 : l0;
    l2 = l3 < l2 ? l3 : l2;
    hi = h2 > h0 ? h2 : h0;
    lo = l2 < l0 ? l2 : l0;
}

struct FisherTransformState {
    std::optional<double> fisher;
    WindowRing<double> window;
    std::uint64_t period = 0;
    double smoothed = 0.0;

    std::optional<double> value() const { return fisher; }
    bool is_ready() const { return fisher.has_value(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        fisher.reset();
        window.clear();
        smoothed = 0.0;
    }
};

Result<FisherTransformState> fisher_transform_state_new(std::uint64_t period);
inline std::optional<double> fisher_transform_update(FisherTransformState& s, double x) {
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

void fisher_transform_batch(FisherTransformState& s, std::span<const double> in, std::span<double> out);

struct InverseFisherTransformState {
    std::optional<double> last;
    double scale = 1.0;

    std::optional<double> value() const { return last; }
    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return 1; }
    void reset() { last.reset(); }
};

Result<InverseFisherTransformState> inverse_fisher_transform_state_new(double scale);
inline std::optional<double> inverse_fisher_transform_update(InverseFisherTransformState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    const double y = std::tanh(x * s.scale);
    s.last = y;
    return y;
}
void inverse_fisher_transform_batch(InverseFisherTransformState& s, std::span<const double> in,
                                    std::span<double> out);

}  // namespace qx
