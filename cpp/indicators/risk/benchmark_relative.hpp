// Alpha (Jensen's) and TreynorRatio: an asset's returns against a
// benchmark's over the last `period` pairs, through the asset's beta to the
// benchmark (population covariance over population variance) read from the
// pair-moment window of (asset, benchmark) (pair_reading::alpha, treynor).
// No product is fused.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/pair_moment_window.hpp"

namespace qx {

struct BenchmarkRelativeState {
    PairMomentWindow window;  // x the asset, y the benchmark
    double risk_free = 0.0;

    std::uint64_t period() const { return window.period; }
    bool is_ready() const { return window.is_full(); }
    std::uint64_t warmup_period() const { return window.period; }
    void reset() { window.clear(); }
};

// Below 2 (0 included) -> "alpha needs period >= 2"; above MAX_PERIOD; any risk_free.
Result<BenchmarkRelativeState> alpha_state_new(std::uint64_t period, double risk_free);
// Below 2 (0 included) -> "treynor ratio needs period >= 2"; above MAX_PERIOD; any risk_free.
Result<BenchmarkRelativeState> treynor_ratio_state_new(std::uint64_t period, double risk_free);

// The asset's mean beyond what its beta and the benchmark's mean explain;
// the mean less risk_free when the benchmark has no variance. (A flat
// benchmark has none: the window's sums of a flat series are exactly 0.)
[[gnu::always_inline]] inline std::optional<double> alpha_update(BenchmarkRelativeState& s, double asset,
                                                                 double benchmark) {
    if (!((asset - asset) + (benchmark - benchmark) == 0.0)) return std::nullopt;  // not both finite
    PairMomentWindow& w = s.window;
    w.push(asset, benchmark);
    if (!w.is_full()) return std::nullopt;
    return pair_reading::alpha(w.sum_x, w.sum_y, w.sum_xx, w.sum_yy, w.sum_xy, w.count(), w.pivot_x, w.pivot_y,
                               s.risk_free);
}

// The asset's excess mean per unit of beta; 0.0 for a benchmark without
// variance or a beta of exactly zero.
[[gnu::always_inline]] inline std::optional<double> treynor_ratio_update(BenchmarkRelativeState& s, double asset,
                                                                         double benchmark) {
    if (!((asset - asset) + (benchmark - benchmark) == 0.0)) return std::nullopt;  // not both finite
    PairMomentWindow& w = s.window;
    w.push(asset, benchmark);
    if (!w.is_full()) return std::nullopt;
    return pair_reading::treynor(w.sum_x, w.sum_y, w.sum_xx, w.sum_yy, w.sum_xy, w.count(), w.pivot_x, w.pivot_y,
                                 s.risk_free);
}

void alpha_batch(BenchmarkRelativeState& s, std::span<const double> asset, std::span<const double> benchmark,
                 std::span<double> out);
void treynor_ratio_batch(BenchmarkRelativeState& s, std::span<const double> asset,
                         std::span<const double> benchmark, std::span<double> out);

}  // namespace qx
