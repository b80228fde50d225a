#include "indicators/base/projection_window.hpp"

#include <limits>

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
    w.sum_x = 0.5 * ((n - 1.0) * n);
    w.sum_x2 = ((n + n) - 1.0) * ((n - 1.0) * n) / 6.0;
    return w;
}

double projection_window_slope(const ProjectionWindow& w, const WindowRing<double>& ring) {
    const double n = static_cast<double>(w.period);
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
    return (s * n - t * w.sum_x) / (n * w.sum_x2 - w.sum_x * w.sum_x);
}

std::optional<std::array<double, 3>> projection_bands_update(ProjectionWindow& w, double high, double low) {
    w.highs.push(high);
    w.lows.push(low);
    if (w.highs.size() < w.period) return std::nullopt;
    const double sh = projection_window_slope(w, w.highs);
    const double sl = projection_window_slope(w, w.lows);
    double upper = -std::numeric_limits<double>::infinity();
    double lower = std::numeric_limits<double>::infinity();
    const std::size_t len = w.highs.size() < w.lows.size() ? w.highs.size() : w.lows.size();
    const double last = static_cast<double>(w.period - 1);
    for (std::size_t i = 0; i < len; ++i) {
        // Bars from entry i to the newest: the steps to project it by. A NaN
        // candidate never replaces the running band.
        const double steps = last - static_cast<double>(i);
        const double b = sh * steps + w.highs[i];
        if (b > upper) upper = b;
        const double a = steps * sl + w.lows[i];
        if (a < lower) lower = a;
    }
    return std::array<double, 3>{upper, safe_midpoint(lower, upper), lower};
}

}  // namespace qx
