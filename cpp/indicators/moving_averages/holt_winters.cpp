/*
 * Checks the two smoothing factors and runs Holt's level-and-trend recursion. The first finite
 * input is only stored. The second seeds the level and trend. Each later input blends the previous
 * forecast with the input, then moves the trend toward the level's change. holt_winters_batch runs
 * the same step over a span.
 */
#include "indicators/moving_averages/holt_winters.hpp"

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"

namespace qx {

namespace {
bool factor_ok(double f) { return is_finite(f) && f > 0.0 && f <= 1.0; }
}  // namespace

Result<HoltWintersState> holt_winters_state_new(double alpha, double beta) {
    if (!factor_ok(alpha)) return CoreError::invalid_period("HoltWinters alpha must be in (0.0, 1.0]");
    if (!factor_ok(beta)) return CoreError::invalid_period("HoltWinters beta must be in (0.0, 1.0]");
    HoltWintersState s;
    s.alpha = alpha;
    s.beta = beta;
    return s;
}

std::optional<double> holt_winters_update(HoltWintersState& s, double x) {
    // A non-finite input returns nothing and leaves every field as it was.
    if (!is_finite(x)) return std::nullopt;
    if (s.has_level) {
        const double l0 = s.level, t0 = s.trend;
        const double l = (l0 + t0) * (1.0 - s.alpha) + x * s.alpha;
        const double t = (1.0 - s.beta) * t0 + (l - l0) * s.beta;
        s.level = l;
        s.trend = t;
        return t + l;
    }
    if (s.first) {
        s.level = x;
        s.trend = x - *s.first;
        s.has_level = true;
        // Inputs 10 then 12 give level 12 and trend 2, so this returns the forecast 14.
        return x + s.trend;
    }
    s.first = x;
    return std::nullopt;
}

void holt_winters_batch(HoltWintersState& s, std::span<const double> in, std::span<double> out) {
    run_flat([&] { local_batch(s, in, out, inline_step<holt_winters_update>); });
}

}  // namespace qx
