#include "indicators/statistics/order_statistics.hpp"

#include <limits>

#include "core/batch.hpp"
#include "core/period.hpp"
#include "core/sorted_deviations.hpp"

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

void rolling_percentile_rank_batch(PercentileRankState& s, std::span<const double> in, std::span<double> out) {
    default_batch(s, in, out, rolling_percentile_rank_update);
}

Result<MadState> median_absolute_deviation_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    MadState s;
    s.window = SortedWindow(period);
    s.deviations.reserve(period);
    return s;
}

std::optional<double> median_absolute_deviation_update(MadState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.window.push(x);
    if (!s.window.is_full()) return std::nullopt;
    const std::span<const double> v = s.window.values();
    sorted_abs_deviations(v, s.deviations, window_median(v));
    return window_median(s.deviations);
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
    default_batch(s, in, out, rolling_min_max_update);
}

}  // namespace qx
