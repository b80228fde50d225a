/*
 * Constructors for the range-window states: each checks the period, stores it and sizes the rings
 * and extreme windows to hold exactly `period` entries. Choppiness refuses period 1 on its own;
 * the others accept it through check_period.
 */
#include "indicators/base/range_window.hpp"

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<ChoppinessState> choppiness_state_new(std::uint64_t period) {
    if (period < 2) return CoreError::invalid_period("choppiness index needs period >= 2");
    if (period > MAX_PERIOD) return max_period_error();
    ChoppinessState s;
    s.period = period;
    // Precomputed once; since period >= 2 it is at least log10(2), so the division in
    // choppiness_update never meets a zero divisor.
    s.log_period = std::log10(static_cast<double>(period));
    s.true_ranges = WindowRing<double>(period);
    s.range = HighLowWindow(period);
    return s;
}

Result<VhfState> vhf_state_new(std::uint64_t period) {
    // Only zero and the MAX_PERIOD limit are refused here, so period 1 passes.
    if (auto e = check_period(period)) return *e;
    VhfState s;
    s.period = period;
    s.window = ExtremeWindow(period);
    s.changes = WindowRing<double>(period);
    return s;
}

Result<MidpointState> midpoint_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    MidpointState s;
    s.period = period;
    s.window = ExtremeWindow(period);
    return s;
}

Result<MidpriceState> midprice_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    MidpriceState s;
    s.period = period;
    s.range = HighLowWindow(period);
    return s;
}

void vhf_batch(VhfState& s, std::span<const double> in, std::span<double> out) {
    // Feeds every input through vhf_update in order, so the batch leaves the state as the same
    // sequence of single updates would.
    run_flat([&] { local_batch(s, in, out, inline_step<vhf_update>); });
}

}  // namespace qx
