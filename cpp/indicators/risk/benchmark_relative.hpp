// Alpha (Jensen's) and TreynorRatio: an asset's returns against a
// benchmark's over the last `period` pairs, through the asset's beta to the
// benchmark (population covariance over population variance) read from the
// pair-moment window of (asset, benchmark). No product is fused.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/pair_moment_window.hpp"
#include "indicators/statistics/equal_run.hpp"

namespace qx {

struct BenchmarkRelativeState {
    PairMomentWindow window;  // x the asset, y the benchmark
    EqualRun benchmark_run;   // a flat benchmark has no variance
    double risk_free = 0.0;

    std::uint64_t period() const { return window.period; }
    bool is_ready() const { return window.is_full(); }
    std::uint64_t warmup_period() const { return window.period; }
    void reset() {
        window.clear();
        benchmark_run.clear();
    }
};

// Below 2 (0 included) -> "alpha needs period >= 2"; above MAX_PERIOD; any risk_free.
Result<BenchmarkRelativeState> alpha_state_new(std::uint64_t period, double risk_free);
// Below 2 (0 included) -> "treynor ratio needs period >= 2"; above MAX_PERIOD; any risk_free.
Result<BenchmarkRelativeState> treynor_ratio_state_new(std::uint64_t period, double risk_free);

namespace detail {

// The asset's and benchmark's window means and the beta of a full window;
// `has_beta` false when the benchmark's variance is not above zero, or the
// benchmark is the same value throughout the window (whatever rounding
// residue the running sums hold about a pivot that is not that value).
struct BenchmarkMoments {
    double mean_a;
    double mean_b;
    double beta;
    bool has_beta;
};
[[gnu::always_inline]] inline BenchmarkMoments benchmark_moments(const PairMomentWindow& w, bool flat_benchmark) {
    const double n = static_cast<double>(w.period);
    const double ma = w.sum_x / n;
    const double mb = w.sum_y / n;
    BenchmarkMoments m;
    m.mean_a = w.pivot_x + ma;
    m.mean_b = mb + w.pivot_y;
    const double var_b = w.sum_yy / n - mb * mb;
    m.has_beta = var_b > 0.0 && !flat_benchmark;
    m.beta = m.has_beta ? (w.sum_xy / n - mb * ma) / var_b : 0.0;
    return m;
}

// Pushes a finite pair; nothing while the window fills, else `read` of the
// full window's moments.
template <class Read>
[[gnu::always_inline]] inline std::optional<double> benchmark_step(BenchmarkRelativeState& s, double asset,
                                                                   double benchmark, Read read) {
    if (!is_finite(asset) || !is_finite(benchmark)) return std::nullopt;
    s.benchmark_run.push(benchmark);
    s.window.push(asset, benchmark);
    if (!s.window.is_full()) return std::nullopt;
    return read(benchmark_moments(s.window, s.benchmark_run.covers(s.window.period)));
}

}  // namespace detail

// The asset's mean beyond what its beta and the benchmark's mean explain;
// the mean less risk_free when the benchmark is flat.
[[gnu::always_inline]] inline std::optional<double> alpha_update(BenchmarkRelativeState& s, double asset,
                                                                 double benchmark) {
    return detail::benchmark_step(s, asset, benchmark, [&](const detail::BenchmarkMoments& m) {
        if (!m.has_beta) return m.mean_a - s.risk_free;
        return m.mean_a - ((m.mean_b - s.risk_free) * m.beta + s.risk_free);
    });
}

// The asset's excess mean per unit of beta; 0.0 for a flat benchmark or a
// beta of exactly zero.
[[gnu::always_inline]] inline std::optional<double> treynor_ratio_update(BenchmarkRelativeState& s, double asset,
                                                                         double benchmark) {
    return detail::benchmark_step(s, asset, benchmark, [&](const detail::BenchmarkMoments& m) {
        if (!m.has_beta || m.beta == 0.0) return 0.0;
        return (m.mean_a - s.risk_free) / m.beta;
    });
}

void alpha_batch(BenchmarkRelativeState& s, std::span<const double> asset, std::span<const double> benchmark,
                 std::span<double> out);
void treynor_ratio_batch(BenchmarkRelativeState& s, std::span<const double> asset,
                         std::span<const double> benchmark, std::span<double> out);

}  // namespace qx
