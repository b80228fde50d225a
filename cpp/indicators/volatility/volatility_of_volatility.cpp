#include "indicators/volatility/volatility_of_volatility.hpp"

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"

namespace qx {

Result<VolatilityOfVolatilityState> volatility_of_volatility_state_new(std::uint64_t vol_window,
                                                                      std::uint64_t vov_window) {
    if (vol_window == 0 || vov_window == 0) return CoreError::period_zero();
    if (vol_window < 2 || vov_window < 2)
        return CoreError::invalid_period("vol-of-vol windows must both be >= 2");
    VolatilityOfVolatilityState s;
    s.warmup = checked_add(vol_window, vov_window);
    s.returns = SampleVarianceWindow(vol_window);
    s.volatilities = SampleVarianceWindow(vov_window);
    s.vol_window = vol_window;
    s.vov_window = vov_window;
    return s;
}

void volatility_of_volatility_batch(VolatilityOfVolatilityState& s, std::span<const double> in,
                                    std::span<double> out) {
    run_route([&] { local_batch(s, in, out, inline_step<volatility_of_volatility_update>); });
}

}  // namespace qx
