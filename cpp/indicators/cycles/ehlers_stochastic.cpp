/*
 * Builds and batch-runs EhlersStochastic: a checked period sizes the range window, and the roofing
 * filter is fixed at lp 10 and hp 48.
 */
#include "indicators/cycles/ehlers_stochastic.hpp"

#include "core/batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<EhlersStochasticState> ehlers_stochastic_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    EhlersStochasticState s;
    s.period = period;
    s.window = WindowRing<double>(period);
    s.roofing = roofing_filter_state_new(10, 48);
    return s;
}

void ehlers_stochastic_batch(EhlersStochasticState& s, std::span<const double> in, std::span<double> out) {
    local_batch(s, in, out, inline_step<&ehlers_stochastic_update>);
}

}  // namespace qx
