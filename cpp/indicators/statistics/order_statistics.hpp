// Rank-based statistics of one series over its last `period` accepted values:
// RollingQuantile and RollingIqr (interpolated quantiles of the sorted
// window), RollingPercentileRank (rank of the newest value, ties counted
// half), MedianAbsoluteDeviation (median of the absolute deviations from the
// median, no scale factor) and ROLLINGMINMAX (the newest value scaled by the
// window's range). A non-finite value gives nothing and changes nothing.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/sorted_window.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

// RollingQuantile: 1 <= period <= MAX_PERIOD, quantile finite in [0, 1].
struct RollingQuantileState {
    SortedWindow window;
    double quantile = 0.5;

    std::uint64_t period() const { return window.period(); }
    bool is_ready() const { return window.is_full(); }
    std::uint64_t warmup_period() const { return window.period(); }
    void reset() { window.clear(); }
};

Result<RollingQuantileState> rolling_quantile_state_new(std::uint64_t period, double quantile);

inline std::optional<double> rolling_quantile_update(RollingQuantileState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.window.push(x);
    if (!s.window.is_full()) return std::nullopt;
    return sorted_quantile(s.window.values(), s.quantile);
}

void rolling_quantile_batch(RollingQuantileState& s, std::span<const double> in, std::span<double> out);

// RollingIqr: 1 <= period <= MAX_PERIOD.
struct RollingIqrState {
    SortedWindow window;

    std::uint64_t period() const { return window.period(); }
    bool is_ready() const { return window.is_full(); }
    std::uint64_t warmup_period() const { return window.period(); }
    void reset() { window.clear(); }
};

Result<RollingIqrState> rolling_iqr_state_new(std::uint64_t period);

inline std::optional<double> rolling_iqr_update(RollingIqrState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.window.push(x);
    if (!s.window.is_full()) return std::nullopt;
    const std::span<const double> v = s.window.values();
    return sorted_quantile(v, 0.75) - sorted_quantile(v, 0.25);
}

void rolling_iqr_batch(RollingIqrState& s, std::span<const double> in, std::span<double> out);

// RollingPercentileRank: 1 <= period <= MAX_PERIOD; arrival order only.
struct PercentileRankState {
    WindowRing<double> window;
    std::uint64_t period = 0;

    bool is_ready() const { return window.size() == period; }
    std::uint64_t warmup_period() const { return period; }
    void reset() { window.clear(); }
};

Result<PercentileRankState> rolling_percentile_rank_state_new(std::uint64_t period);

// ((equal * 0.5 + less) / period) * 100 over the whole window, x included
// (IEEE comparisons: x counts itself, -0.0 equals 0.0).
std::optional<double> rolling_percentile_rank_update(PercentileRankState& s, double x);

void rolling_percentile_rank_batch(PercentileRankState& s, std::span<const double> in, std::span<double> out);

// MedianAbsoluteDeviation: 1 <= period <= MAX_PERIOD.
struct MadState {
    SortedWindow window;

    std::uint64_t period() const { return window.period(); }
    bool is_ready() const { return window.is_full(); }
    std::uint64_t warmup_period() const { return window.period(); }
    void reset() { window.clear(); }
};

Result<MadState> median_absolute_deviation_state_new(std::uint64_t period);

// The middle value of an odd count, the overflow-safe midpoint of the two
// middle values of an even one.
inline double window_median(std::span<const double> s) {
    const std::size_t n = s.size();
    if (n % 2 == 1) return s[n / 2];
    return safe_midpoint(s[n / 2 - 1], s[n / 2]);
}

std::optional<double> median_absolute_deviation_update(MadState& s, double x);

void median_absolute_deviation_batch(MadState& s, std::span<const double> in, std::span<double> out);

// ROLLINGMINMAX: 2 <= period <= MAX_PERIOD (checked after PeriodZero and MAX_PERIOD).
struct MinMaxScalerState {
    WindowRing<double> window;
    std::uint64_t period = 0;
    std::optional<double> last;

    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        window.clear();
        last.reset();
    }
};

Result<MinMaxScalerState> rolling_min_max_state_new(std::uint64_t period);

// (x - lo) / (hi - lo) over the window's extremes, 0.5 for a flat window.
std::optional<double> rolling_min_max_update(MinMaxScalerState& s, double x);

void rolling_min_max_batch(MinMaxScalerState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
