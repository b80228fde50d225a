#include "indicators/risk/mean_deviation_ratios.hpp"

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

void sharpe_ratio_batch(SharpeRatioState& s, std::span<const double> in, std::span<double> out) {
    risk_batch_fma(s, in, out, inline_step<sharpe_ratio_update>);
}
void m2_measure_batch(M2MeasureState& s, std::span<const double> in, std::span<double> out) {
    risk_batch_fma(s, in, out, inline_step<m2_measure_update>);
}
void information_ratio_batch(InformationRatioState& s, std::span<const double> asset,
                             std::span<const double> benchmark, std::span<double> out) {
    risk_pair_batch_fma(s, asset, benchmark, out, inline_step<information_ratio_update>);
}

}  // namespace qx
