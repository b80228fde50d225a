/*
 * Builds a ProjectionWindow after checking its period, fits the least-squares slope of one of its
 * rings, and repackages the bands of projection_bands_step as upper, middle and lower. The x sums
 * are fixed by the period, so they are computed once here and reused by every fit.
 */
#include "indicators/base/projection_window.hpp"

#include "core/numeric.hpp"
#include "core/period.hpp"

namespace qx {

Result<ProjectionWindow> projection_window_new(std::uint64_t period) {
    if (period < 2) return CoreError::invalid_period("projection bands need period >= 2");
    if (period > MAX_PERIOD) return max_period_error();
    ProjectionWindow w;
    w.highs = WindowRing<double>(period);
    w.lows = WindowRing<double>(period);
    w.period = period;
    const double n = static_cast<double>(period);
    // The closed form of 0 + 1 + ... + (n-1); for n = 4: 0.5 * (3 * 4) = 6.
    w.sum_x = 0.5 * ((n - 1.0) * n);
    // (2n - 1)(n - 1)n / 6, the sum of squares over 0 .. n-1; for n = 4: 7 * 12 / 6 = 14 = 0 + 1 +
    // 4 + 9.
    w.sum_x2 = ((n + n) - 1.0) * ((n - 1.0) * n) / 6.0;
    return w;
}

double projection_window_slope(const ProjectionWindow& w, const WindowRing<double>& ring) {
    const double n = static_cast<double>(w.period);
    // Starting from -0.0 keeps a total of all -0.0 entries at -0.0, as the step's sums do.
    double total = -0.0;
    ring.for_each([&](double v) { total = total + v; });
    const double mean = total / n;
    double t = 0.0;
    double s = 0.0;
    double i = 0.0;
    ring.for_each([&](double v) {
        const double e = v - mean;
        t = t + e;
        s = s + i * e;
        i = i + 1.0;
    });
    // With period >= 2 the denominator is positive; for n = 2: 2 * 1 - 1 * 1 = 1.
    return (s * n - t * w.sum_x) / (n * w.sum_x2 - w.sum_x * w.sum_x);
}

std::optional<std::array<double, 3>> projection_bands_update(ProjectionWindow& w, double high, double low) {
    double upper;
    double lower;
    if (!projection_bands_step(w, high, low, upper, lower)) return std::nullopt;
    return std::array<double, 3>{upper, safe_midpoint(lower, upper), lower};
}

}  // namespace qx
