#include "indicators/volatility/atr_bands.hpp"

namespace qx {

Result<AtrBandsState> atr_bands_state_new(std::uint64_t period, double multiplier) {
    if (auto e = check_multiplier(multiplier)) return *e;
    Result<AtrState> atr = atr_state_new(period);
    if (!atr) return atr.error();
    return AtrBandsState{std::move(atr).value(), multiplier};
}

}  // namespace qx
