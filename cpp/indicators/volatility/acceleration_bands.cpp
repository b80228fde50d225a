#include "indicators/volatility/acceleration_bands.hpp"

#include "core/period.hpp"

namespace qx {

Result<AccelerationBandsState> acceleration_bands_state_new(std::uint64_t period, double factor) {
    if (auto e = check_multiplier(factor)) return *e;
    Result<SmaState> upper = sma_state_new(period);
    if (!upper) return upper.error();
    Result<SmaState> middle = sma_state_new(period);
    if (!middle) return middle.error();
    Result<SmaState> lower = sma_state_new(period);
    if (!lower) return lower.error();
    return AccelerationBandsState{std::move(upper).value(), std::move(middle).value(), std::move(lower).value(),
                                  factor, period};
}

}  // namespace qx
