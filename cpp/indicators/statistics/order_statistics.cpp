#include "indicators/statistics/order_statistics.hpp"

#include <cmath>
#include <limits>

#include "core/batch.hpp"
#include "core/period.hpp"
#include "core/sorted_deviations.hpp"
#include "indicators/statistics/window_rows.hpp"

namespace qx {

Result<RollingQuantileState> rolling_quantile_state_new(std::uint64_t period, double quantile) {
    if (auto e = check_period(period)) return *e;
    if (!(is_finite(quantile) && quantile >= 0.0 && quantile <= 1.0))
        return CoreError::invalid_parameter("rolling quantile must be a finite value in [0.0, 1.0]");
    RollingQuantileState s;
    s.window = SortedWindow(period);
    s.quantile = quantile;
    return s;
}

void rolling_quantile_batch(RollingQuantileState& s, std::span<const double> in, std::span<double> out) {
    default_batch(s, in, out, rolling_quantile_update);
}

Result<RollingIqrState> rolling_iqr_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    RollingIqrState s;
    s.window = SortedWindow(period);
    return s;
}

void rolling_iqr_batch(RollingIqrState& s, std::span<const double> in, std::span<double> out) {
    default_batch(s, in, out, rolling_iqr_update);
}

Result<PercentileRankState> rolling_percentile_rank_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    PercentileRankState s;
    s.window = WindowRing<double>(period);
    s.period = period;
    return s;
}

std::optional<double> rolling_percentile_rank_update(PercentileRankState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.window.push(x);
    if (s.window.size() < s.period) return std::nullopt;
    // Order does not matter to the counts: storage order, two counters.
    const double* v = s.window.data();
    const std::size_t n = s.window.size();
    std::uint64_t less = 0, equal = 0;
    for (std::size_t i = 0; i < n; ++i) {
        less += v[i] < x;
        equal += v[i] == x;
    }
    return ((static_cast<double>(equal) * 0.5 + static_cast<double>(less)) / static_cast<double>(s.period)) * 100.0;
}

namespace {

// The percentile rank of the newest value of the windows p[k .. k + n), k < 4.
struct PercentileRankRows {
    std::size_t n;

    [[gnu::always_inline]] static double rank(std::uint64_t less, std::uint64_t equal, double nd) {
        return ((static_cast<double>(equal) * 0.5 + static_cast<double>(less)) / nd) * 100.0;
    }
    [[gnu::always_inline]] void four(const double* p, double* res) const {
        const Lanes4 x = lanes_at(p + n - 1);
        Mask4 less = {0, 0, 0, 0}, equal = {0, 0, 0, 0};
        for (std::size_t t = 0; t < n; ++t) {
            const Lanes4 v = lanes_at(p + t);
            less -= v < x;
            equal -= v == x;
        }
        const double nd = static_cast<double>(n);
        for (int k = 0; k < 4; ++k)
            res[k] = rank(static_cast<std::uint64_t>(less[k]), static_cast<std::uint64_t>(equal[k]), nd);
    }
    [[gnu::always_inline]] double one(const double* p) const {
        const double x = p[n - 1];
        std::uint64_t less = 0, equal = 0;
        for (std::size_t t = 0; t < n; ++t) {
            less += p[t] < x;
            equal += p[t] == x;
        }
        return rank(less, equal, static_cast<double>(n));
    }
};

// The min-max position of the newest value of the windows p[k .. k + n),
// the extremes taken as one scan from the oldest value with strict compares.
struct MinMaxRows {
    std::size_t n;

    [[gnu::always_inline]] static double scale(double x, double hi, double lo) {
        const double range = hi - lo;
        return range > 0.0 ? (x - lo) / range : 0.5;
    }
    [[gnu::always_inline]] void four(const double* p, double* res) const {
        Lanes4 hi = lanes_of(-std::numeric_limits<double>::infinity());
        Lanes4 lo = lanes_of(std::numeric_limits<double>::infinity());
        for (std::size_t t = 0; t < n; ++t) {
            const Lanes4 v = lanes_at(p + t);
            hi = v > hi ? v : hi;
            lo = v < lo ? v : lo;
        }
        for (int k = 0; k < 4; ++k) res[k] = scale(p[k + n - 1], hi[k], lo[k]);
    }
    [[gnu::always_inline]] double one(const double* p) const {
        double hi = -std::numeric_limits<double>::infinity();
        double lo = std::numeric_limits<double>::infinity();
        for (std::size_t t = 0; t < n; ++t) {
            if (p[t] > hi) hi = p[t];
            if (p[t] < lo) lo = p[t];
        }
        return scale(p[n - 1], hi, lo);
    }
};

}  // namespace

void rolling_percentile_rank_batch(PercentileRankState& s, std::span<const double> in, std::span<double> out) {
    window_rows_batch(s, s.window, in, out, rolling_percentile_rank_update,
                      PercentileRankRows{static_cast<std::size_t>(s.period)}, [](double) {});
}

Result<MadState> median_absolute_deviation_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    MadState s;
    s.window = SortedWindow(period);
    return s;
}

std::optional<double> median_absolute_deviation_update(MadState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.window.push(x);
    if (!s.window.is_full()) return std::nullopt;
    const std::span<const double> v = s.window.values();
    const double md = window_median(v);
    // The middle one or two of the ascending deviations, found by rank in the
    // two runs either side of the median instead of listing all of them: the
    // same values the full ascending list holds at those places.
    const auto dev = [md](double u) { return std::fabs(u - md); };
    const std::size_t n = v.size();
    const DeviationPair p = deviation_pair(v, count_below_sorted(v, md), dev, (n - 1) / 2);
    return n % 2 == 1 ? p.kth : safe_midpoint(p.kth, p.next);
}

void median_absolute_deviation_batch(MadState& s, std::span<const double> in, std::span<double> out) {
    default_batch(s, in, out, median_absolute_deviation_update);
}

Result<MinMaxScalerState> rolling_min_max_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    if (period < 2) return CoreError::invalid_period("min-max scaler needs period >= 2");
    MinMaxScalerState s;
    s.window = WindowRing<double>(period);
    s.period = period;
    return s;
}

std::optional<double> rolling_min_max_update(MinMaxScalerState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.window.push(x);
    if (s.window.size() < s.period) return std::nullopt;
    // Extremes as one scan from the oldest value with strict compares finds
    // them. The folded scan may differ from it only in which zero it keeps,
    // and only the sign of a zero lo can show (in x - lo), so a zero lo is
    // taken again by the ordered scan.
    double hi = -std::numeric_limits<double>::infinity();
    double lo = std::numeric_limits<double>::infinity();
    fold_extremes(s.window.data(), s.window.size(), hi, lo);
    if (lo == 0.0) [[unlikely]] {
        lo = std::numeric_limits<double>::infinity();
        s.window.for_each([&](double v) {
            if (v < lo) lo = v;
        });
    }
    const double range = hi - lo;
    const double v = range > 0.0 ? (x - lo) / range : 0.5;
    s.last = v;
    return v;
}

void rolling_min_max_batch(MinMaxScalerState& s, std::span<const double> in, std::span<double> out) {
    window_rows_batch(s, s.window, in, out, rolling_min_max_update, MinMaxRows{static_cast<std::size_t>(s.period)},
                      [&](double v) { s.last = v; });
}

}  // namespace qx
