/*
 * Builds a period-checked CMO state, then runs cmo_update over each input of a span.
 */
#include "indicators/base/cmo.hpp"

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"

namespace qx {

Result<CmoState> cmo_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    CmoState s;
    s.period = period;
    // The ring holds period pairs, so a value first appears on input period + 1.
    s.window = WindowRing<std::pair<double, double>>(period);
    return s;
}

void cmo_batch(CmoState& s, std::span<const double> in, std::span<double> out) {
    run_flat([&] { local_batch(s, in, out, inline_step<cmo_update>); });
}

}  // namespace qx
