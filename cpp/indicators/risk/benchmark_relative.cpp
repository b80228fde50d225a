/*
 * Builds the state shared by Alpha and TreynorRatio and runs both over paired spans of asset and
 * benchmark returns. Both constructors go through one helper that differs only in its error
 * message. Each batch passes pair_window_batch the window member, the matching per-row update and
 * a reading holding the state's risk_free.
 */
#include "indicators/risk/benchmark_relative.hpp"

#include "indicators/risk/risk_frame.hpp"

namespace qx {

namespace {

Result<BenchmarkRelativeState> benchmark_relative_state_new(std::uint64_t period, double risk_free,
                                                            const char* message) {
    // A period below 2 or above the risk frame's limit returns that error as is, with the message
    // naming the indicator asked for.
    if (auto e = check_risk_period(period, 2, message)) return *e;
    BenchmarkRelativeState s;
    s.window = PairMomentWindow(period, PairSpreads::second);  // a beta on the benchmark
    // risk_free is stored unchecked, so any value is accepted.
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
    // The reading is built from s.risk_free when the batch starts.
    pair_window_batch(s, &BenchmarkRelativeState::window, asset, benchmark, out, inline_step<alpha_update>,
                      PairAsItComes{}, pair_reading::AlphaReading{s.risk_free});
}
void treynor_ratio_batch(BenchmarkRelativeState& s, std::span<const double> asset,
                         std::span<const double> benchmark, std::span<double> out) {
    pair_window_batch(s, &BenchmarkRelativeState::window, asset, benchmark, out, inline_step<treynor_ratio_update>,
                      PairAsItComes{}, pair_reading::TreynorReading{s.risk_free});
}

}  // namespace qx
