// Risk read from the order statistics of the last `period` returns:
// ValueAtRisk (the loss at the (1 - confidence) quantile),
// ConditionalValueAtRisk (the mean loss of the worst returns), TailRatio (the
// 95th percentile over the size of the 5th) and CommonSenseRatio (the tail
// ratio times gross gains over gross losses). Losses come out as positive
// numbers.
//
// All four keep their window in arrival order and in ascending order (a
// SortedWindow). CommonSenseRatio reads the ascending half only when the
// window holds a loss, so it lets that half go stale over windows without
// losses and sorts it again when a loss returns.
#pragma once
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/sorted_window.hpp"
#include "indicators/risk/risk_frame.hpp"

namespace qx {

// ValueAtRisk and ConditionalValueAtRisk.
struct ConfidenceWindowState {
    SortedWindow window;  // `period` values
    std::uint64_t period = 0;
    double confidence = 0.95;  // strictly between 0 and 1

    bool is_ready() const { return window.is_full(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() { window.clear(); }
};

struct TailRatioState {
    SortedWindow window;
    std::uint64_t period = 0;

    bool is_ready() const { return window.is_full(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() { window.clear(); }
};

struct CommonSenseRatioState {
    SortedWindow window;
    std::uint64_t period = 0;
    bool sorted_valid = true;  // false: the ascending half is stale and not read

    bool is_ready() const { return window.is_full(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        window.clear();
        sorted_valid = true;
    }
};

// Period below 2 (0 included), then above MAX_PERIOD, then a confidence not
// strictly between 0 and 1: all InvalidPeriod.
Result<ConfidenceWindowState> value_at_risk_state_new(std::uint64_t period, double confidence);
Result<ConfidenceWindowState> conditional_value_at_risk_state_new(std::uint64_t period, double confidence);
Result<TailRatioState> tail_ratio_state_new(std::uint64_t period);
Result<CommonSenseRatioState> common_sense_ratio_state_new(std::uint64_t period);

namespace detail {
[[noreturn]] void quantile_index_outside_window();
}  // namespace detail

// The negated (1 - confidence) quantile, or +0.0 when that quantile is not a
// loss. A whole-number position reads its value directly, without the
// interpolation (which would turn an infinite gap times 0 into NaN).
inline std::optional<double> value_at_risk_update(ConfidenceWindowState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.window.push(x);
    if (!s.window.is_full()) return std::nullopt;
    const auto v = s.window.values();
    const double q = 1.0 - s.confidence;
    const double c = static_cast<double>(v.size() - 1);
    const double pos = c * q;
    const std::size_t lo = saturating_index(std::floor(pos));
    const std::size_t hi = saturating_index(std::ceil(pos));
    if (hi >= v.size()) detail::quantile_index_outside_window();
    double quantile;
    if (lo == hi) {
        quantile = v[lo];
    } else {
        const double gap = v[hi] - v[lo];
        const double part = gap * (pos - static_cast<double>(lo));
        quantile = part + v[lo];
    }
    const double loss = -quantile;
    return loss > 0.0 ? loss : 0.0;
}

// The mean of the k = floor(period * (1 - confidence)) smallest returns (at
// least one), negated; +0.0 when that mean is not a loss.
inline std::optional<double> conditional_value_at_risk_update(ConfidenceWindowState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.window.push(x);
    if (!s.window.is_full()) return std::nullopt;
    const auto v = s.window.values();
    const double h = static_cast<double>(v.size()) * (1.0 - s.confidence);
    std::size_t k = saturating_index(std::floor(h));
    if (k == 0) k = 1;
    if (k > v.size()) detail::quantile_index_outside_window();
    double sum = -0.0;
    for (std::size_t i = 0; i < k; ++i) sum = sum + v[i];
    const double loss = -sum / static_cast<double>(k);
    return loss > 0.0 ? loss : 0.0;
}

// q95 / |q05|; 0.0 when q05 is zero (either sign) or NaN.
inline std::optional<double> tail_ratio_update(TailRatioState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.window.push(x);
    if (!s.window.is_full()) return std::nullopt;
    const auto v = s.window.values();
    const double q95 = sorted_quantile(v, 0.95);
    const double q05 = sorted_quantile(v, 0.05);
    if (q05 != 0.0 && q05 == q05) return q95 / std::fabs(q05);
    return 0.0;
}

// (q95 / |q05|) * (G / L) with G the gross gains and L the gross losses of
// the window; 0.0 without losses or with a zero q05 (a NaN q05 flows through).
std::optional<double> common_sense_ratio_update(CommonSenseRatioState& s, double x);

void value_at_risk_batch(ConfidenceWindowState& s, std::span<const double> in, std::span<double> out);
void conditional_value_at_risk_batch(ConfidenceWindowState& s, std::span<const double> in, std::span<double> out);
void tail_ratio_batch(TailRatioState& s, std::span<const double> in, std::span<double> out);
void common_sense_ratio_batch(CommonSenseRatioState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
