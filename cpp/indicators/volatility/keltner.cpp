/*
 * Builds Keltner channel state, checking the multiplier and EMA period before any sub-state is
 * built.
 */
#include "indicators/volatility/keltner.hpp"

#include "core/period.hpp"

namespace qx {

Result<KeltnerState> keltner_state_new(std::uint64_t ema_period, std::uint64_t atr_period, double multiplier) {
    if (auto e = check_multiplier(multiplier)) return *e;
    if (auto e = check_period(ema_period)) return *e;
    Result<AtrState> atr = atr_state_new(atr_period);
    // An invalid ATR period is reported by atr_state_new, and its error is returned unchanged.
    if (!atr) return atr.error();
    return KeltnerState{std::move(atr).value(), EmaState::with_period(ema_period), multiplier, ema_period, atr_period};
}

}  // namespace qx
