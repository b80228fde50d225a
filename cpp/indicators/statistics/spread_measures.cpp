/*
 * Window statistics on a pair of series a and b: a z-score of the residual of ln a regressed on ln
 * b, Bollinger bands on the spread a - b, the lag-one slope of that spread (AR(1) coefficient and
 * OU half-life), a sum of squared gaps between the two series each scaled by its oldest value, a
 * Hurst estimate from variances of lagged differences, and a variance ratio. Each state_new checks
 * its parameters and sizes the windows. Each update drops a non-finite input before touching any
 * window, so such an input gives nothing and changes nothing, and it returns nothing until its
 * window is full. Each batch feeds the inputs one pair at a time through its update via
 * default_pair_batch.
 */
#include "indicators/statistics/spread_measures.hpp"

#include <cmath>
#include <new>

#include "core/batch.hpp"
#include "core/period.hpp"
#include "indicators/statistics/window_params.hpp"

namespace qx {

namespace {

// Clears `out` first, so it ends up holding exactly the window's values in the order for_each
// visits them, whatever it held before.
void copy_window(const WindowRing<double>& w, std::vector<double>& out) {
    out.clear();
    w.for_each([&](double v) { out.push_back(v); });
}

}  // namespace

// ---------------------------------------------------------------- PairSpreadZScore

Result<PairSpreadZScoreState> pair_spread_z_score_state_new(std::uint64_t beta_period, std::uint64_t z_period) {
    if (auto e = check_window(beta_period, 2, "pair spread z-score needs beta_period >= 2")) return *e;
    if (auto e = check_window(z_period, 2, "pair spread z-score needs z_period >= 2")) return *e;
    PairSpreadZScoreState s;
    s.pairs = PairMomentWindow(beta_period, PairSpreads::first);  // the slope of ln a on ln b
    s.spreads = ShiftedMomentWindow<2>(z_period);
    s.beta_period = beta_period;
    s.z_period = z_period;
    return s;
}

// Both prices must be positive as well as finite, because both go through std::log.
std::optional<double> pair_spread_z_score_update(PairSpreadZScoreState& s, double a, double b) {
    if (!(is_finite(a) && a > 0.0 && is_finite(b) && b > 0.0)) return std::nullopt;
    // ln b is the regressor and ln a the response: beta is the slope of ln a on ln b over the last
    // beta_period accepted pairs.
    const double x = std::log(b);
    const double y = std::log(a);
    PairMomentWindow& w = s.pairs;
    w.push(x, y);
    // Until the beta window fills, no spread is pushed. The first z-score therefore comes at
    // accepted pair beta_period + z_period - 1, for example the third pair when both periods are
    // 2.
    if (!w.is_full()) return std::nullopt;
    const double n = static_cast<double>(s.beta_period);
    const double mx = w.sum_x / n;
    const double vx = PairMomentWindow::floor_zero(w.sum_xx / n - mx * mx);
    // A flat ln b over the window gives beta 0, so the spread falls back to ln a alone.
    const double beta = vx == 0.0 ? 0.0 : (w.sum_xy / n - mx * (w.sum_y / n)) / vx;
    // The residual has no intercept. For example, beta 1 with a = 110 and b = 100 gives e = ln
    // 1.1, about 0.0953.
    const double e = y - x * beta;
    s.spreads.push(e);
    if (!s.spreads.is_full()) return std::nullopt;
    const double k = static_cast<double>(s.z_period);
    const double p = s.spreads.sum1 / k;
    const double v = PairMomentWindow::floor_zero(s.spreads.sum2 / k - p * p);
    if (v == 0.0) return 0.0;
    // The spread window's sums are held relative to its pivot, so the window mean is p + pivot.
    // The variance comes from the shifted sums alone.
    return (e - (p + s.spreads.pivot)) / std::sqrt(v);
}

void pair_spread_z_score_batch(PairSpreadZScoreState& s, std::span<const double> a, std::span<const double> b,
                               std::span<double> out) {
    default_pair_batch(s, a, b, out, pair_spread_z_score_update);
}

// ---------------------------------------------------------------- SpreadBollingerBands

Result<SpreadBollingerBandsState> spread_bollinger_bands_state_new(std::uint64_t period, double num_std) {
    if (auto e = check_window(period, 2, "spread bollinger bands needs period >= 2")) return *e;
    // The negated test also rejects a NaN num_std, which fails every comparison.
    if (!(is_finite(num_std) && num_std > 0.0))
        return CoreError::invalid_parameter("spread bollinger bands needs num_std > 0");
    SpreadBollingerBandsState s;
    s.w = ShiftedMomentWindow<2>(period);
    s.period = period;
    s.num_std = num_std;
    return s;
}

std::optional<std::array<double, 4>> spread_bollinger_bands_update(SpreadBollingerBandsState& s, double a,
                                                                   double b) {
    if (!is_finite(a) || !is_finite(b)) return std::nullopt;
    const double sp = a - b;
    s.w.push(sp);
    if (!s.w.is_full()) return std::nullopt;
    const double n = static_cast<double>(s.period);
    const double mu = s.w.sum1 / n;
    const double v = PairMomentWindow::floor_zero(s.w.sum2 / n - mu * mu);
    const double w = std::sqrt(v) * s.num_std;
    // The pivot is added back because the window's sums are relative to it.
    const double middle = s.w.pivot + mu;
    const double upper = middle + w;
    const double lower = middle - w;
    // A band of spreads that differ only in their last bits can have a width
    // w that is not 0 while middle + w and middle - w round to one double: it
    // has no width either.
    const double width = upper - lower;
    // %B is 0 at the lower band and 1 at the upper one; a band that has collapsed places the
    // spread at the middle, 0.5.
    const double pb = width != 0.0 ? (sp - lower) / width : 0.5;
    return std::array<double, 4>{middle, upper, lower, pb};
}

void spread_bollinger_bands_batch(SpreadBollingerBandsState& s, std::span<const double> a,
                                  std::span<const double> b, Rows<4> out) {
    default_pair_batch_rows<4>(s, a, b, out.data, spread_bollinger_bands_update);
}

// ---------------------------------------------------------------- spread windows

namespace {

Result<SpreadWindowState> spread_window_new(std::uint64_t period, const char* message) {
    // The minimum of 3 leaves at least two lag pairs (period - 1) for lag_slope.
    if (auto e = check_window(period, 3, message)) return *e;
    SpreadWindowState s;
    s.window = WindowRing<double>(period);
    s.period = period;
    return s;
}

// The least-squares slope of y on x over the lag pairs of the window:
// x_i = s_i and y_i = s_(i+1) (Change false) or s_(i+1) - s_i (Change true).
// `ok` is false when the variance of x is not positive. A side whose values
// are all equal takes that value as its mean (m equal values, summed and
// divided, need not give it back): a constant spread has no variance, not a
// rounding residue's.
template <bool Change>
double lag_slope(const WindowRing<double>& w, bool& ok) {
    const std::size_t m = w.size() - 1;
    const double md = static_cast<double>(m);
    // With Change, y is the step to the next value, so the slope measures how the step depends on
    // the current level.
    auto yv = [&](std::size_t i) { return Change ? w[i + 1] - w[i] : w[i + 1]; };
    const double x0 = w[0], y0 = yv(0);
    double sx = 0.0, sy = 0.0;
    bool flat_x = true, flat_y = true;
    for (std::size_t i = 0; i < m; ++i) {
        const double xi = w[i], yi = yv(i);
        sx = sx + xi;
        sy = sy + yi;
        // The non-short-circuit & keeps scanning every pair while it tracks whether all x, or all
        // y, equal the first one.
        flat_x = flat_x & (xi == x0);
        flat_y = flat_y & (yi == y0);
    }
    const double mx = flat_x ? x0 : sx / md, my = flat_y ? y0 : sy / md;
    double sxx = 0.0, sxy = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
        const double dx = w[i] - mx;
        sxx = sxx + dx * dx;
        sxy = sxy + dx * (yv(i) - my);
    }
    const double v = PairMomentWindow::floor_zero(sxx / md);
    ok = v > 0.0;
    // Covariance over variance, both divided by m. Example, window 1, 2, 3, 4 without Change: x =
    // 1, 2, 3 and y = 2, 3, 4, so the slope is 1.
    return ok ? (sxy / md) / v : 0.0;
}

}  // namespace

Result<SpreadWindowState> spread_ar1_coefficient_state_new(std::uint64_t period) {
    return spread_window_new(period, "AR(1) spread coefficient needs period >= 3");
}
Result<SpreadWindowState> ou_half_life_state_new(std::uint64_t period) {
    return spread_window_new(period, "OU half-life needs period >= 3");
}

std::optional<double> spread_ar1_coefficient_update(SpreadWindowState& s, double a, double b) {
    if (!is_finite(a) || !is_finite(b)) return std::nullopt;
    s.window.push(a - b);
    if (!s.window.full()) return std::nullopt;
    bool ok;
    // When the level has no variance, lag_slope returns 0.0, and so does this coefficient.
    return lag_slope<false>(s.window, ok);
}

std::optional<double> ou_half_life_update(SpreadWindowState& s, double a, double b) {
    if (!is_finite(a) || !is_finite(b)) return std::nullopt;
    s.window.push(a - b);
    if (!s.window.full()) return std::nullopt;
    bool ok;
    const double lambda = lag_slope<true>(s.window, ok);
    // A slope that is not negative, or NaN, or a flat window means no pull back toward the mean,
    // and 0.0 is reported.
    if (!ok || !(lambda < 0.0)) return 0.0;
    // Half-life is ln 2 / -lambda; lambda = -0.1 gives about 6.93 steps.
    return -0.6931471805599453 / lambda;
}

void spread_ar1_coefficient_batch(SpreadWindowState& s, std::span<const double> a, std::span<const double> b,
                                  std::span<double> out) {
    default_pair_batch(s, a, b, out, spread_ar1_coefficient_update);
}
void ou_half_life_batch(SpreadWindowState& s, std::span<const double> a, std::span<const double> b,
                        std::span<double> out) {
    default_pair_batch(s, a, b, out, ou_half_life_update);
}

// ---------------------------------------------------------------- DistanceSsd

Result<DistanceSsdState> distance_ssd_state_new(std::uint64_t period) {
    if (auto e = check_window(period, 2, "distance SSD needs period >= 2")) return *e;
    DistanceSsdState s;
    s.window = WindowRing<XY>(period);
    s.period = period;
    return s;
}

std::optional<double> distance_ssd_update(DistanceSsdState& s, double a, double b) {
    if (!is_finite(a) || !is_finite(b)) return std::nullopt;
    s.window.push(XY{a, b});
    if (!s.window.full()) return std::nullopt;
    // Each series is scaled by its value at the window's oldest pair. A zero there would divide by
    // zero, so the output is 0.0 instead.
    const XY first = s.window.oldest();
    if (first.x == 0.0 || first.y == 0.0) return 0.0;
    double total = 0.0;
    s.window.for_each([&](const XY& p) {
        // Example: first pair (100, 50) and a later pair (110, 55) both scale to 1.1, adding
        // nothing to the total.
        const double d = p.x / first.x - p.y / first.y;
        total = total + d * d;
    });
    return total;
}

void distance_ssd_batch(DistanceSsdState& s, std::span<const double> a, std::span<const double> b,
                        std::span<double> out) {
    default_pair_batch(s, a, b, out, distance_ssd_update);
}

// ---------------------------------------------------------------- SpreadHurst

Result<SpreadHurstState> spread_hurst_state_new(std::uint64_t period) {
    // A period of at least 8 gives max_lag = period / 4 >= 2, enough lags for a slope.
    if (auto e = check_window(period, 8, "spread Hurst needs period >= 8")) return *e;
    SpreadHurstState s;
    s.window = WindowRing<double>(period);
    reserve_doubles(s.ordered, period);
    reserve_doubles(s.log_lags, period / 4);
    reserve_doubles(s.log_vars, period / 4);
    s.period = period;
    s.max_lag = period / 4;
    return s;
}

std::optional<double> spread_hurst_update(SpreadHurstState& s, double a, double b) {
    if (!is_finite(a) || !is_finite(b)) return std::nullopt;
    s.window.push(a - b);
    if (!s.window.full()) return std::nullopt;
    copy_window(s.window, s.ordered);
    s.log_lags.clear();
    s.log_vars.clear();
    const std::size_t n = s.ordered.size();
    const double* x = s.ordered.data();
    // For each lag, v is the mean squared difference over the n - lag pairs that lag apart.
    for (std::size_t lag = 1; lag <= s.max_lag; ++lag) {
        double ss = -0.0;
        for (std::size_t t = 0; t + lag < n; ++t) {
            const double d = x[t + lag] - x[t];
            ss = ss + d * d;
        }
        const double v = ss / static_cast<double>(n - lag);
        // Lags whose variance is zero are left out, since their log is undefined; this can leave
        // fewer than two points.
        if (v > 0.0) {
            s.log_lags.push_back(std::log(static_cast<double>(lag)));
            s.log_vars.push_back(std::log(v));
        }
    }
    const std::size_t k = s.log_lags.size();
    if (k < 2) return 0.5;
    const double kd = static_cast<double>(k);
    double tx = -0.0, ty = -0.0;
    for (std::size_t i = 0; i < k; ++i) {
        tx = tx + s.log_lags[i];
        ty = ty + s.log_vars[i];
    }
    const double mx = tx / kd, my = ty / kd;
    double c = -0.0, t = -0.0;
    for (std::size_t i = 0; i < k; ++i) {
        const double dx = s.log_lags[i] - mx;
        c = c + (s.log_vars[i] - my) * dx;
        t = t + dx * dx;
    }
    // The log-variance grows as 2H times the log-lag, so the slope is halved. For a random walk,
    // variance proportional to lag gives slope 1 and H = 0.5; the result is then clamped to [0,
    // 1].
    double h = (c / t) * 0.5;
    if (h < 0.0) h = 0.0;
    if (h > 1.0) h = 1.0;
    return h;
}

void spread_hurst_batch(SpreadHurstState& s, std::span<const double> a, std::span<const double> b,
                        std::span<double> out) {
    default_pair_batch(s, a, b, out, spread_hurst_update);
}

// ---------------------------------------------------------------- VarianceRatio

Result<VarianceRatioState> variance_ratio_state_new(std::uint64_t period, std::uint64_t q) {
    // q is checked against MAX_PERIOD before period is compared with it.
    if (q < 2) return CoreError::invalid_period("variance ratio needs q >= 2");
    if (q > MAX_PERIOD) return max_period_error();
    // period >= q + 2 leaves m = period - 1 >= q + 1 steps, so at least two q-step sums exist.
    if (period < q + 2) return CoreError::invalid_period("variance ratio needs period >= q + 2");
    VarianceRatioState s;
    s.window = WindowRing<double>(period);
    reserve_doubles(s.ordered, period);
    reserve_doubles(s.diffs, period);
    s.period = period;
    s.q = q;
    return s;
}

std::optional<double> variance_ratio_update(VarianceRatioState& s, double a, double b) {
    if (!is_finite(a) || !is_finite(b)) return std::nullopt;
    s.window.push(a - b);
    if (!s.window.full()) return std::nullopt;
    copy_window(s.window, s.ordered);
    s.diffs.clear();
    for (std::size_t t = 0; t + 1 < s.ordered.size(); ++t) s.diffs.push_back(s.ordered[t + 1] - s.ordered[t]);
    const std::size_t m = s.diffs.size();
    const double md = static_cast<double>(m);
    const double* d = s.diffs.data();
    double total = -0.0;
    bool flat = true;
    for (std::size_t i = 0; i < m; ++i) {
        total = total + d[i];
        flat = flat & (d[i] == d[0]);
    }
    // Steps all equal: their mean is that step itself (summed and divided, it
    // need not come back), so their variance is exactly 0.
    const double mu = flat ? d[0] : total / md;
    double ss = -0.0;
    for (std::size_t i = 0; i < m; ++i) {
        const double e = d[i] - mu;
        ss = ss + e * e;
    }
    const double vd = ss / md;
    // Spreads with steps all equal have no one-step variance, and the ratio is reported as 1.0.
    if (vd <= 0.0) return 1.0;
    const std::size_t q = static_cast<std::size_t>(s.q);
    const double qd = static_cast<double>(q);
    const double qmu = mu * qd;
    double acc = -0.0;
    // Each overlapping run of q steps is summed afresh, costing about m * q additions. Its
    // deviation is taken from q times the mean step.
    for (std::size_t k = 0; k + q <= m; ++k) {
        double sq = -0.0;
        for (std::size_t j = k; j < k + q; ++j) sq = sq + d[j];
        const double e = sq - qmu;
        acc = acc + e * e;
    }
    const double cnt = static_cast<double>(m - q + 1);
    // The variance of the q-step sums over q times the one-step variance. Example: period 5 and q
    // 2 give m = 4 steps and cnt = 3 sums.
    return (acc / cnt) / (vd * qd);
}

void variance_ratio_batch(VarianceRatioState& s, std::span<const double> a, std::span<const double> b,
                          std::span<double> out) {
    default_pair_batch(s, a, b, out, variance_ratio_update);
}

}  // namespace qx
