#include "indicators/risk/mean_deviation_ratios.hpp"

#include <emmintrin.h>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/scratch.hpp"
#include "indicators/risk/risk_frame.hpp"

namespace qx {

Result<SharpeRatioState> sharpe_ratio_state_new(std::uint64_t period, double risk_free) {
    if (auto e = check_risk_period(period, 2, "sharpe ratio needs period >= 2")) return *e;
    SharpeRatioState s;
    s.window = ShiftedMomentWindow<2>(period);
    s.risk_free = risk_free;
    return s;
}

Result<M2MeasureState> m2_measure_state_new(std::uint64_t period, double risk_free, double benchmark_stddev) {
    if (auto e = check_risk_period(period, 2, "m2 measure needs period >= 2")) return *e;
    if (!is_finite(risk_free) || !is_finite(benchmark_stddev) || benchmark_stddev < 0.0)
        return CoreError::invalid_parameter("risk_free must be finite and benchmark_stddev finite and non-negative");
    M2MeasureState s;
    s.window = ShiftedMomentWindow<2>(period);
    s.risk_free = risk_free;
    s.benchmark_stddev = benchmark_stddev;
    return s;
}

Result<InformationRatioState> information_ratio_state_new(std::uint64_t period) {
    if (auto e = check_risk_period(period, 2, "information ratio needs period >= 2")) return *e;
    InformationRatioState s;
    s.window = ShiftedMomentWindow<2>(period);
    return s;
}

namespace {

// The step until the window is full, then full_window_rows: 0.0 for a window
// without sample variance, else `ratio` of its moments. In the copy with the
// hardware fused multiply-add where the processor has one (run_route).
template <auto Step, class S, class Ratio>
void sample_ratio_batch(S& s, std::span<const double> in, std::span<double> out, Ratio ratio) {
    require_same_length(in.size(), out.size());
    run_route([&] {
        const double n = static_cast<double>(s.window.period);
        step_then_full_window_rows<Step>(s, in.data(), out.data(), in.size(),
                                         [&](__m128d s12, __m128d, double pivot, bool flat) {
                                             const double s1 = _mm_cvtsd_f64(s12);
                                             const double s2 = _mm_cvtsd_f64(_mm_unpackhi_pd(s12, s12));
                                             detail::SampleMoments m;
                                             if (!detail::sample_moments_of(s1, s2, pivot, n, flat, m)) return 0.0;
                                             return ratio(m);
                                         });
    });
}

}  // namespace

void sharpe_ratio_batch(SharpeRatioState& s, std::span<const double> in, std::span<double> out) {
    const double rf = s.risk_free;
    sample_ratio_batch<sharpe_ratio_update>(s, in, out,
                                            [rf](const detail::SampleMoments& m) { return (m.mean - rf) / m.dev; });
}
void m2_measure_batch(M2MeasureState& s, std::span<const double> in, std::span<double> out) {
    const double rf = s.risk_free, bsd = s.benchmark_stddev;
    sample_ratio_batch<m2_measure_update>(s, in, out, [rf, bsd](const detail::SampleMoments& m) {
        const double sharpe = (m.mean - rf) / m.dev;
        return sharpe * bsd + rf;
    });
}

namespace {

// The step on an active return already taken (NaN where the pair was not
// accepted).
std::optional<double> information_ratio_active_update(InformationRatioState& s, double a) {
    if (!is_finite(a)) return std::nullopt;
    return detail::sample_ratio_step(s, a, [](const detail::SampleMoments& m) { return m.mean / m.dev; });
}

// The active returns asset - benchmark into `a`, NaN where either is not
// finite (a row the step does not accept); false when the difference of two
// finite values overflows, which the step would push as it is.
bool active_returns(std::span<const double> asset, std::span<const double> benchmark, double* a) {
    bool finite = true;
    for (std::size_t i = 0; i < asset.size(); ++i) {
        const double x = asset[i], y = benchmark[i];
        const double d = x - y;
        const bool accepted = is_finite(x) & is_finite(y);
        a[i] = accepted ? d : NO_VALUE;
        finite &= !accepted | is_finite(d);
    }
    return finite;
}

}  // namespace

// The active returns first, then the one-series batch over them (the window's
// rows as SharpeRatio takes them); the step pair by pair where a difference
// overflows.
void information_ratio_batch(InformationRatioState& s, std::span<const double> asset,
                             std::span<const double> benchmark, std::span<double> out) {
    require_pair_lengths(asset.size(), benchmark.size(), out.size());
    ScratchBorrow active(asset.size());
    if (!active_returns(asset, benchmark, active.data())) {
        risk_pair_batch_fma(s, asset, benchmark, out, inline_step<information_ratio_update>);
        return;
    }
    sample_ratio_batch<information_ratio_active_update>(
        s, std::span<const double>(active.data(), asset.size()), out,
        [](const detail::SampleMoments& m) { return m.mean / m.dev; });
}

}  // namespace qx
