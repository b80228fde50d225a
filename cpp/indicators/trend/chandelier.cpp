#include "indicators/trend/chandelier.hpp"

#include "core/period.hpp"

namespace qx {

Result<ChandelierExitState> chandelier_exit_state_new(std::uint64_t period, double multiplier) {
    if (auto e = check_multiplier(multiplier)) return *e;
    Result<AtrState> atr = atr_state_new(period);
    if (!atr) return atr.error();
    ChandelierExitState s;
    s.atr = std::move(atr).value();
    s.highs = WindowRing<double>(period);
    s.lows = WindowRing<double>(period);
    s.period = period;
    s.multiplier = multiplier;
    return s;
}

}  // namespace qx
