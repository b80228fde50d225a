#include "indicators/risk/benchmark_relative.hpp"

#include "indicators/risk/risk_frame.hpp"

namespace qx {

namespace {

Result<BenchmarkRelativeState> benchmark_relative_state_new(std::uint64_t period, double risk_free,
                                                            const char* message) {
    if (auto e = check_risk_period(period, 2, message)) return *e;
    BenchmarkRelativeState s;
    s.window = PairMomentWindow(period);
    s.risk_free = risk_free;
    return s;
}

}  // namespace

Result<BenchmarkRelativeState> alpha_state_new(std::uint64_t period, double risk_free) {
    return benchmark_relative_state_new(period, risk_free, "alpha needs period >= 2");
}
Result<BenchmarkRelativeState> treynor_ratio_state_new(std::uint64_t period, double risk_free) {
    return benchmark_relative_state_new(period, risk_free, "treynor ratio needs period >= 2");
}

void alpha_batch(BenchmarkRelativeState& s, std::span<const double> asset, std::span<const double> benchmark,
                 std::span<double> out) {
    risk_pair_batch(s, asset, benchmark, out, inline_step<alpha_update>);
}
void treynor_ratio_batch(BenchmarkRelativeState& s, std::span<const double> asset,
                         std::span<const double> benchmark, std::span<double> out) {
    risk_pair_batch(s, asset, benchmark, out, inline_step<treynor_ratio_update>);
}

}  // namespace qx
