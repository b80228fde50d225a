/*
 * Builds an R² state from a checked period and runs r_squared_update over an input span, giving
 * one output row per input row.
 */
#include "indicators/statistics/r_squared.hpp"

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<RSquaredState> r_squared_state_new(std::uint64_t period) {
    // Periods below 2 are rejected before the MAX_PERIOD check, so 0 and 1 give the invalid-period
    // error.
    if (period < 2) return CoreError::invalid_period("R\u00b2 needs period >= 2");
    if (period > MAX_PERIOD) return max_period_error();
    RSquaredState s;
    s.window = LinRegWindow::with_period(period);
    return s;
}

void r_squared_batch(RSquaredState& s, std::span<const double> in, std::span<double> out) {
    run_flat([&] { local_batch(s, in, out, inline_step<r_squared_update>); });
}

}  // namespace qx
