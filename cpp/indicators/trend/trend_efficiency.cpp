/*
 * Validates and builds the states for three measures of how orderly a window of prices is, and
 * updates them one value at a time. Each update returns nothing until its ring is full. Trend
 * strength and CTI re-sum the whole window on every call. PFE keeps a running path length beside
 * its rings and smooths its raw value with an EMA.
 */
#include "indicators/trend/trend_efficiency.hpp"

#include <cmath>

#include "core/period.hpp"
#include "core/running_sum.hpp"
#include "indicators/trend/routed_batch.hpp"

namespace qx {

Result<TrendStrengthState> trend_strength_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    // With one point there is no spread in time, so the regression would be undefined.
    if (period == 1) return CoreError::invalid_period("period must be >= 2 for a regression");
    TrendStrengthState s;
    s.values = WindowRing<double>(period);
    s.period = period;
    return s;
}

Result<PfeState> pfe_state_new(std::uint64_t period, std::uint64_t smoothing) {
    if (auto e = check_period(period)) return *e;
    if (auto e = check_period(smoothing)) return *e;
    PfeState s;
    // One price more than the period, so the oldest price lies exactly `period` steps back. For
    // example, period 3 keeps 4 prices and the 3 segments between them.
    s.prices = WindowRing<double>(period + 1);
    s.segments = WindowRing<double>(period);
    s.ema = EmaState::with_period(smoothing);
    s.period = period;
    s.smoothing = smoothing;
    return s;
}

Result<CtiState> cti_state_new(std::uint64_t period) {
    if (period < 2) return CoreError::invalid_period("CTI needs period >= 2");
    if (period > MAX_PERIOD) return max_period_error();
    CtiState s;
    s.values = WindowRing<double>(period);
    s.period = period;
    return s;
}

namespace {

// The window mean, summed oldest first from -0.0.
double window_mean(const WindowRing<double>& w, double n) {
    // Starting at -0.0 changes no sum except that a window of negative zeros keeps its sign.
    double total = -0.0;
    w.for_each([&](double v) { total = total + v; });
    return total / n;
}

}  // namespace

std::optional<double> trend_strength_update(TrendStrengthState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.values.push(x);
    if (!s.values.full()) return std::nullopt;
    const double n = static_cast<double>(s.period);
    const double mean = window_mean(s.values, n);
    double sx = 0.0, sxx = 0.0, sy = 0.0, syy = 0.0, sxy = 0.0, i = 0.0;
    // Positions run 0, 1, 2… from the oldest value, and the values are centred on the mean to keep
    // the sums small.
    s.values.for_each([&](double v) {
        const double m = v - mean;
        sx = sx + i;
        sxx = sxx + i * i;
        sy = sy + m;
        syy = syy + m * m;
        sxy = sxy + m * i;
        i = i + 1.0;
    });
    // A constant window gives vy = 0, and rounding can make it negative; either returns 0.
    const double vy = std::fma(n, syy, -(sy * sy));
    if (vy <= 0.0) return 0.0;
    const double vx = std::fma(n, sxx, -(sx * sx));
    const double cov = std::fma(n, sxy, (-sy) * sx);
    // For the window 1, 2, 3: sx = 3, sxx = 5, sy = 0, syy = 2, sxy = 2, so vx = vy = cov = 6 and
    // r2 = 1.
    const double r2 = (cov * cov) / (vy * vx);
    // A NaN covariance (only after overflow) takes the negative branch too.
    return cov >= 0.0 ? r2 : -r2;
}

std::optional<double> pfe_update(PfeState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    if (s.previous) {
        const double d = x - *s.previous;
        // Each step counts one unit in time, so a segment is at least 1 long and the path length
        // is never zero.
        const double seg = std::sqrt(std::fma(d, d, 1.0));
        s.path_length = s.path_length + seg;
        double old;
        if (s.segments.push(seg, old)) s.path_length = s.path_length - old;
        guard_sums(s.segments, old, seg, abs_magnitude, [](const auto& r) { return window_sum(r); }, s.path_length);
    }
    s.previous = x;
    s.prices.push(x);
    if (!s.prices.full()) return std::nullopt;
    const double diff = x - s.prices.oldest();
    const double sign = diff > 0.0 ? 100.0 : (diff < 0.0 ? -100.0 : 0.0);
    const double n = static_cast<double>(s.period);
    // The straight line spans n time units. For period 2 over 0, 1, 2: diff 2, straight sqrt(8)
    // equals the path, so raw is 100.
    const double raw = (std::sqrt(std::fma(diff, diff, n * n)) * sign) / s.path_length;
    // The rings and path length are already updated when an overflowing raw is dropped.
    if (!is_finite(raw)) return std::nullopt;
    return ema_update(s.ema, raw);
}

std::optional<double> cti_update(CtiState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.values.push(x);
    if (!s.values.full()) return std::nullopt;
    const double n = static_cast<double>(s.period);
    const double mean = window_mean(s.values, n);
    double sxy = 0.0, sy = 0.0, syy = 0.0, i = 0.0;
    s.values.for_each([&](double v) {
        const double e = v - mean;
        sxy = sxy + i * e;
        sy = sy + e;
        syy = syy + e * e;
        i = i + 1.0;
    });
    // Closed forms for positions 0..n-1: sx = n(n-1)/2, and vx is n times the sum of squares minus
    // sx². For n = 3, sx = 3 and vx = 15 - 9 = 6.
    const double d = (n + -1.0) * n;
    const double sx = 0.5 * d;
    const double vx = ((((n + n) + -1.0) * d) / 6.0) * n - sx * sx;
    const double vy = syy * n - sy * sy;
    const double f = vx * vy;
    double r = 0.0;
    // A constant window makes f zero, giving 0.
    if (f != 0.0) {
        r = (sxy * n - sx * sy) / std::sqrt(f);
        // A NaN passes both bounds unchanged.
        if (r < -1.0) r = -1.0;
        if (r > 1.0) r = 1.0;
    }
    s.value = r;
    return r;
}

// The three batches pass their update to routed_value_batch.
void trend_strength_batch(TrendStrengthState& s, std::span<const double> in, std::span<double> out) {
    routed_value_batch<trend_strength_update>(s, in, out);
}
void pfe_batch(PfeState& s, std::span<const double> in, std::span<double> out) {
    routed_value_batch<pfe_update>(s, in, out);
}
void cti_batch(CtiState& s, std::span<const double> in, std::span<double> out) {
    routed_value_batch<cti_update>(s, in, out);
}

}  // namespace qx
