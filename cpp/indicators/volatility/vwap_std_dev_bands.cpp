#include "indicators/volatility/vwap_std_dev_bands.hpp"

#include "core/period.hpp"

namespace qx {

Result<VwapStdDevBandsState> vwap_std_dev_bands_state_new(double multiplier) {
    if (auto e = check_multiplier(multiplier)) return *e;
    VwapStdDevBandsState s;
    s.multiplier = multiplier;
    return s;
}

}  // namespace qx
