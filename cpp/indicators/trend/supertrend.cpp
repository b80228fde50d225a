#include "indicators/trend/supertrend.hpp"

#include "core/period.hpp"

namespace qx {

Result<SuperTrendState> supertrend_state_new(std::uint64_t atr_period, double multiplier) {
    if (auto e = check_multiplier(multiplier)) return *e;
    Result<AtrState> atr = atr_state_new(atr_period);
    if (!atr) return atr.error();
    SuperTrendState s;
    s.atr = std::move(atr).value();
    s.multiplier = multiplier;
    s.atr_period = atr_period;
    return s;
}

}  // namespace qx
