/*
 * Builds the four return-window states with a minimum period of 2, and runs their batches, each of
 * which hands the state and one return at a time to its update function through risk_batch.
 * calmar_resum swaps the running sum for a fresh sum of the ring and restarts the counter that
 * calmar_ratio_update uses to schedule the next re-sum.
 */
#include "indicators/risk/drawdown_ratios.hpp"

namespace qx {

namespace {

// Shared by all four constructors; S needs `ring` and `period` members, and `message` is the error
// text for a period that is too small.
template <class S>
Result<S> return_window(std::uint64_t period, const char* message) {
    if (auto e = check_risk_period(period, 2, message)) return *e;
    S s;
    s.ring = WindowRing<double>(period);
    s.period = period;
    return s;
}

}  // namespace

namespace detail {
void calmar_resum(CalmarRatioState& s) {
    s.sum = calmar_window_sum(s.ring);
    // Zeroing the counter puts the next scheduled re-sum `period` updates later.
    s.updates_since_resum = 0;
}
}  // namespace detail

Result<CalmarRatioState> calmar_ratio_state_new(std::uint64_t period) {
    return return_window<CalmarRatioState>(period, "calmar ratio needs period >= 2");
}
Result<ReturnWindowState> martin_ratio_state_new(std::uint64_t period) {
    return return_window<ReturnWindowState>(period, "martin ratio needs period >= 2");
}
Result<ReturnWindowState> sterling_ratio_state_new(std::uint64_t period) {
    return return_window<ReturnWindowState>(period, "sterling ratio needs period >= 2");
}
Result<ReturnWindowState> burke_ratio_state_new(std::uint64_t period) {
    return return_window<ReturnWindowState>(period, "burke ratio needs period >= 2");
}

void calmar_ratio_batch(CalmarRatioState& s, std::span<const double> in, std::span<double> out) {
    risk_batch(s, in, out, inline_step<calmar_ratio_update>);
}
void martin_ratio_batch(ReturnWindowState& s, std::span<const double> in, std::span<double> out) {
    risk_batch(s, in, out, inline_step<martin_ratio_update>);
}
void sterling_ratio_batch(ReturnWindowState& s, std::span<const double> in, std::span<double> out) {
    risk_batch(s, in, out, inline_step<sterling_ratio_update>);
}
void burke_ratio_batch(ReturnWindowState& s, std::span<const double> in, std::span<double> out) {
    risk_batch(s, in, out, inline_step<burke_ratio_update>);
}

}  // namespace qx
