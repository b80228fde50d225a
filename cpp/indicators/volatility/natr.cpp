#include "indicators/volatility/natr.hpp"

namespace qx {

Result<NatrState> natr_state_new(std::uint64_t period) {
    Result<AtrState> atr = atr_state_new(period);
    if (!atr) return atr.error();
    return NatrState{std::move(atr).value(), std::nullopt};
}

}  // namespace qx
