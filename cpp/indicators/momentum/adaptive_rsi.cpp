/*
 * Constructs adaptive RSI state after the shared period checks, and runs a batch through the
 * generic row loop with the inlined step.
 */
#include "indicators/momentum/adaptive_rsi.hpp"

#include "core/batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<AdaptiveRsiState> adaptive_rsi_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    AdaptiveRsiState s;
    // One more price than changes, because the oldest price here is where the net move measured by
    // the efficiency ratio starts.
    s.recent_prices = WindowRing<double>(period + 1);
    s.abs_changes = WindowRing<double>(period);
    s.period = period;
    return s;
}

void adaptive_rsi_batch(AdaptiveRsiState& s, std::span<const double> in, std::span<double> out) {
    default_batch(s, in, out, adaptive_rsi_update);
}

}  // namespace qx
