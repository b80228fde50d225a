/*
 * Computes funding-rate measures: the rate itself, the rate scaled by intervals per year, and its
 * rolling mean and z-score over a window. Every batch goes through checked_rows_batch, so a
 * non-finite rate ends the batch with an error before its step runs. The mean and the z-score keep
 * running sums beside a WindowRing. They rebuild those sums from the ring after every window
 * steps, which bounds the drift that repeated adding and subtracting leaves behind.
 */
#include "indicators/order_flow/funding.hpp"

#include <cmath>

#include "core/numeric.hpp"
#include "core/period.hpp"

namespace qx {

Status funding_rate_batch(SeenState& s, std::span<const double> rate, std::span<double> out) {
    return checked_rows_batch(
        s, out, [](double x) { return check_funding_rate(x); },
        [](SeenState& st, double x) {
            st.seen = true;
            return x;
        },
        rate);
}

Result<FundingImpliedAprState> funding_implied_apr_state_new(double intervals_per_year) {
    if (!(is_finite(intervals_per_year) && intervals_per_year > 0.0))
        return CoreError::invalid_parameter("intervals_per_year must be finite and positive");
    FundingImpliedAprState s;
    s.intervals_per_year = intervals_per_year;
    return s;
}

Status funding_implied_apr_batch(FundingImpliedAprState& s, std::span<const double> rate, std::span<double> out) {
    return checked_rows_batch(
        s, out, [](double x) { return check_funding_rate(x); },
        [](FundingImpliedAprState& st, double x) {
            st.seen = true;
            // Example: a rate of 0.0001 with 1095 intervals per year gives 0.1095.
            return x * st.intervals_per_year;
        },
        rate);
}

// ---------------------------------------------------------------- FundingRateMean

Result<FundingRateMeanState> funding_rate_mean_state_new(std::uint64_t window) {
    if (auto e = check_period(window)) return *e;
    FundingRateMeanState s;
    s.ring = WindowRing<double>(window);
    s.window = window;
    return s;
}

std::optional<double> funding_rate_mean_step(FundingRateMeanState& s, double x) {
    // This is measured before the push, because only a ring that was already full gives a value
    // back to subtract.
    const bool full = s.ring.size() == s.window;
    s.sum = s.sum + x;
    s.since_resum += 1;
    if (s.since_resum >= s.window) {
        // Every value the ring holds after the append, the one about to leave first.
        double acc = -0.0;
        s.ring.for_each([&](double v) { acc += v; });
        acc += x;
        s.sum = acc;
        s.since_resum = 0;
    }
    double left = 0.0;
    s.ring.push(x, left);
    if (full) s.sum = s.sum - left;
    // With window 3, the first two steps give nothing, and the third gives the sum of the three
    // values divided by 3.
    if (s.ring.size() == s.window) return s.sum / static_cast<double>(s.window);
    return std::nullopt;
}

Status funding_rate_mean_batch(FundingRateMeanState& s, std::span<const double> rate, std::span<double> out) {
    return checked_rows_batch(
        s, out, [](double x) { return check_funding_rate(x); }, funding_rate_mean_step, rate);
}

// ---------------------------------------------------------------- FundingRateZScore

Result<FundingRateZScoreState> funding_rate_zscore_state_new(std::uint64_t window) {
    if (auto e = check_period(window)) return *e;
    FundingRateZScoreState s;
    s.ring = WindowRing<double>(window);
    s.window = window;
    return s;
}

std::optional<double> funding_rate_zscore_step(FundingRateZScoreState& s, double x) {
    // The oldest value was added as a deviation from the current shift. The shift changes only
    // where s1 and s2 are rebuilt, so the same shift is subtracted here.
    const double k0 = s.shift;
    if (s.ring.size() == s.window) {
        const double d = s.ring.oldest() - k0;
        s.s1 = s.s1 - d;
        s.s2 = s.s2 - d * d;
    }
    s.ring.push(x);
    // The first value becomes the shift, keeping the deviations small so that s2 - s1² loses less
    // to cancellation.
    if (!s.has_shift) {
        s.shift = x;
        s.has_shift = true;
    }
    const double d = x - s.shift;
    s.s1 = s.s1 + d;
    s.s2 = s.s2 + d * d;
    s.since_resum += 1;
    // The shift moves to the window mean and both sums are recomputed from the ring against it.
    // Example: window 2 with values 1 and 3 gives mean 2, s1 0 and s2 2.
    if (s.since_resum >= s.window) {
        const double n = static_cast<double>(s.ring.size());
        double total = 0.0;
        s.ring.for_each([&](double v) { total += v; });
        const double m = total / n;
        s.shift = m;
        s.has_shift = true;
        double a1 = 0.0, a2 = 0.0;
        s.ring.for_each([&](double v) {
            const double e = v - m;
            a1 += e;
            a2 += e * e;
        });
        s.s1 = a1;
        s.s2 = a2;
        s.since_resum = 0;
    }
    if (s.ring.size() < s.window) return std::nullopt;
    const double w = static_cast<double>(s.window);
    const double a = s.s1 / w;
    const double b = s.s2 / w;
    // The variance is E[d²] − E[d]², which does not depend on the shift. Rounding can make it
    // slightly negative, and the negated test also maps NaN to zero.
    double var = b - a * a;
    if (!(var > 0.0)) var = 0.0;
    // A window of equal values gives 0 instead of a division by zero.
    if (var == 0.0) return 0.0;
    // a + shift is the window mean. Continuing the example, a = 0, b = 1 and var = 1, so the
    // z-score is (3 − 2) / 1 = 1.
    return (x - (a + s.shift)) / std::sqrt(var);
}

Status funding_rate_zscore_batch(FundingRateZScoreState& s, std::span<const double> rate, std::span<double> out) {
    return checked_rows_batch(
        s, out, [](double x) { return check_funding_rate(x); }, funding_rate_zscore_step, rate);
}

}  // namespace qx
