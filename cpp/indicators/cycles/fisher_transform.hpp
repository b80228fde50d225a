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

// The largest and smallest value a window holds (its values are finite).
inline void window_range(const WindowRing<double>& w, double& hi, double& lo) {
    hi = -INFINITY;
    lo = INFINITY;
    fold_extremes(w.data(), w.size(), hi, lo);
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
std::optional<double> fisher_transform_update(FisherTransformState& s, double x);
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
