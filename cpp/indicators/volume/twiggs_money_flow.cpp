/*
 * Checks the period and returns a Twiggs money flow state with empty averages and zero seeds.
 */
#include "indicators/volume/twiggs_money_flow.hpp"

#include "core/period.hpp"

namespace qx {

Result<TwiggsMoneyFlowState> twiggs_money_flow_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    TwiggsMoneyFlowState s;
    s.period = period;
    return s;
}

}  // namespace qx
