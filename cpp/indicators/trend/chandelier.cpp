/*
 * Creates the chandelier exit state and drives its update over columns. The multiplier is checked
 * before the period, which atr_state_new validates; one period sizes the ATR and both windows.
 */
#include "indicators/trend/chandelier.hpp"

#include "core/period.hpp"
#include "indicators/trend/stop_batch.hpp"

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

Status chandelier_exit_batch(ChandelierExitState& s, std::span<const double> high, std::span<const double> low,
                             std::span<const double> close, Rows<2> out) {
    // Two values a row: long stop, then short stop.
    return hlc_stop_batch<chandelier_exit_update>(s, high, low, close, out);
}

}  // namespace qx
