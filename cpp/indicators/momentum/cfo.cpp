/*
 * Constructs Chande forecast oscillator state, refusing period 1 after the shared period checks,
 * and runs a batch through the generic per-row loop with cfo_update.
 */
#include "indicators/momentum/cfo.hpp"

#include "core/batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<CfoState> cfo_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    if (period == 1) return CoreError::invalid_period("linear regression needs period >= 2");
    CfoState s;
    s.window = LinRegWindow::with_period(period);
    s.period = period;
    return s;
}

void cfo_batch(CfoState& s, std::span<const double> in, std::span<double> out) {
    default_batch(s, in, out, cfo_update);
}

}  // namespace qx
