// SharpeRatio, M2Measure and InformationRatio: a window's mean return over its
// sample standard deviation (divisor n - 1), read from the two-sum
// shifted-moment window. The sample variance is one fused multiply-add of the
// rounded square of the mean offset into the sum of squares; nothing else is
// fused. A window without sample variance gives 0.0 in all three, and so does
// a window of identical values whatever rounding residue the running sums
// hold (their pivot need not be that value).
#pragma once
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/shifted_moment_window.hpp"
#include "indicators/base/equal_run.hpp"

namespace qx {

struct SharpeRatioState {
    ShiftedMomentWindow<2> window;
    EqualRun run;  // a flat window has no sample variance
    double risk_free = 0.0;

    std::uint64_t period() const { return window.period; }
    bool is_ready() const { return window.is_full(); }
    std::uint64_t warmup_period() const { return window.period; }
    void reset() {
        window.clear();
        run.clear();
    }
};

struct M2MeasureState {
    ShiftedMomentWindow<2> window;
    EqualRun run;  // a flat window has no sample variance
    double risk_free = 0.0;
    double benchmark_stddev = 0.0;

    std::uint64_t period() const { return window.period; }
    bool is_ready() const { return window.is_full(); }
    std::uint64_t warmup_period() const { return window.period; }
    void reset() {
        window.clear();
        run.clear();
    }
};

// The window holds the active returns, asset - benchmark.
struct InformationRatioState {
    ShiftedMomentWindow<2> window;
    EqualRun run;  // a flat window has no sample variance

    std::uint64_t period() const { return window.period; }
    bool is_ready() const { return window.is_full(); }
    std::uint64_t warmup_period() const { return window.period; }
    void reset() {
        window.clear();
        run.clear();
    }
};

// Below 2 (0 included) -> "sharpe ratio needs period >= 2"; above MAX_PERIOD.
// Any risk_free, NaN and infinities included.
Result<SharpeRatioState> sharpe_ratio_state_new(std::uint64_t period, double risk_free);
// The period checks, then risk_free finite and benchmark_stddev finite and not
// negative (-0.0 passes) -> InvalidParameter.
Result<M2MeasureState> m2_measure_state_new(std::uint64_t period, double risk_free, double benchmark_stddev);
Result<InformationRatioState> information_ratio_state_new(std::uint64_t period);

namespace detail {

// The mean and sample deviation of a full window; false when the sample
// variance is not above zero (NaN included) or the window is flat.
struct SampleMoments {
    double mean;
    double dev;
};
// The same from the sums S1, S2 about `pivot` of a full window of n values.
[[gnu::always_inline]] inline bool sample_moments_of(double s1, double s2, double pivot, double n, bool flat,
                                                     SampleMoments& m) {
    if (flat) return false;
    const double off = s1 / n;
    const double s = std::fma(n, -(off * off), s2);
    const double v = s / (n + -1.0);
    if (!(v > 0.0)) return false;
    m.dev = std::sqrt(v);
    m.mean = pivot + off;
    return true;
}
[[gnu::always_inline]] inline bool sample_moments(const ShiftedMomentWindow<2>& w, const EqualRun& run,
                                                  SampleMoments& m) {
    return sample_moments_of(w.sum1, w.sum2, w.pivot, static_cast<double>(w.period), run.covers(w.period), m);
}

// Pushes an accepted x; nothing while the window fills, 0.0 for a window
// without sample variance, else `ratio` of its moments.
template <class S, class Ratio>
[[gnu::always_inline]] inline std::optional<double> sample_ratio_step(S& s, double x, Ratio ratio) {
    s.run.push(x);
    s.window.push(x);
    if (!s.window.is_full()) return std::nullopt;
    SampleMoments m;
    if (!sample_moments(s.window, s.run, m)) return 0.0;
    return ratio(m);
}

}  // namespace detail

[[gnu::always_inline]] inline std::optional<double> sharpe_ratio_update(SharpeRatioState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    return detail::sample_ratio_step(s, x, [&](const detail::SampleMoments& m) {
        return (m.mean - s.risk_free) / m.dev;
    });
}

[[gnu::always_inline]] inline std::optional<double> m2_measure_update(M2MeasureState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    return detail::sample_ratio_step(s, x, [&](const detail::SampleMoments& m) {
        const double sharpe = (m.mean - s.risk_free) / m.dev;
        return sharpe * s.benchmark_stddev + s.risk_free;
    });
}

[[gnu::always_inline]] inline std::optional<double> information_ratio_update(InformationRatioState& s, double asset,
                                                                             double benchmark) {
    if (!is_finite(asset) || !is_finite(benchmark)) return std::nullopt;
    const double a = asset - benchmark;
    return detail::sample_ratio_step(s, a, [](const detail::SampleMoments& m) { return m.mean / m.dev; });
}

void sharpe_ratio_batch(SharpeRatioState& s, std::span<const double> in, std::span<double> out);
void m2_measure_batch(M2MeasureState& s, std::span<const double> in, std::span<double> out);
void information_ratio_batch(InformationRatioState& s, std::span<const double> asset,
                             std::span<const double> benchmark, std::span<double> out);

}  // namespace qx
