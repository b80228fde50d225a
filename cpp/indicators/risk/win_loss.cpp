#include "indicators/risk/win_loss.hpp"

#include "indicators/risk/risk_frame.hpp"

namespace qx {

namespace {

template <class S>
Result<S> ring_state(std::uint64_t period) {
    if (auto e = check_risk_period(period, 1)) return *e;
    S s;
    s.ring = WindowRing<double>(period);
    s.period = period;
    return s;
}

}  // namespace

Result<WinLossWindowState> win_loss_window_state_new(std::uint64_t period) {
    return ring_state<WinLossWindowState>(period);
}
Result<GainToPainRatioState> gain_to_pain_ratio_state_new(std::uint64_t period) {
    return ring_state<GainToPainRatioState>(period);
}
Result<ExpectancyState> expectancy_state_new(std::uint64_t period) { return ring_state<ExpectancyState>(period); }
Result<WinRateState> win_rate_state_new(std::uint64_t period) { return ring_state<WinRateState>(period); }

void profit_factor_batch(WinLossWindowState& s, std::span<const double> in, std::span<double> out) {
    risk_batch(s, in, out, inline_step<profit_factor_update>);
}
void gain_loss_ratio_batch(WinLossWindowState& s, std::span<const double> in, std::span<double> out) {
    risk_batch(s, in, out, inline_step<gain_loss_ratio_update>);
}
void kelly_criterion_batch(WinLossWindowState& s, std::span<const double> in, std::span<double> out) {
    risk_batch(s, in, out, inline_step<kelly_criterion_update>);
}
void gain_to_pain_ratio_batch(GainToPainRatioState& s, std::span<const double> in, std::span<double> out) {
    risk_batch(s, in, out, inline_step<gain_to_pain_ratio_update>);
}
void expectancy_batch(ExpectancyState& s, std::span<const double> in, std::span<double> out) {
    risk_batch(s, in, out, inline_step<expectancy_update>);
}
void win_rate_batch(WinRateState& s, std::span<const double> in, std::span<double> out) {
    risk_batch(s, in, out, inline_step<win_rate_update>);
}

}  // namespace qx
