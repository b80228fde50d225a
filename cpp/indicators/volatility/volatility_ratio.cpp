#include "indicators/volatility/volatility_ratio.hpp"

#include "core/period.hpp"

namespace qx {

Result<VolatilityRatioState> volatility_ratio_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    VolatilityRatioState s;
    s.period = period;
    s.alpha = 2.0 / (static_cast<double>(period) + 1.0);
    return s;
}

}  // namespace qx
