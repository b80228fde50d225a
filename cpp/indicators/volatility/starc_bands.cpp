/*
 * Builds STARC band state, checking the multiplier, then the SMA period, then the ATR period; the
 * first failing check's error is returned and the later checks are skipped.
 */
#include "indicators/volatility/starc_bands.hpp"

namespace qx {

Result<StarcBandsState> starc_bands_state_new(std::uint64_t sma_period, std::uint64_t atr_period, double multiplier) {
    if (auto e = check_multiplier(multiplier)) return *e;
    Result<SmaState> sma = sma_state_new(sma_period);
    if (!sma) return sma.error();
    Result<AtrState> atr = atr_state_new(atr_period);
    if (!atr) return atr.error();  // the ring goes with `sma`
    return StarcBandsState{std::move(atr).value(), std::move(sma).value(), multiplier, sma_period, atr_period};
}

}  // namespace qx
