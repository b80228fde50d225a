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

namespace {

// A run of returns (return_window_batch): the rows that fill either window by
// the step's own take, then those of the two full windows with their fields
// in locals (SampleVarianceRows), no call to the log among them.
void volatility_of_volatility_rows(VolatilityOfVolatilityState& s, double, const double*, const double* r,
                                   std::size_t len, double* o) {
    std::size_t k = rows_until_full(len, o, [&] { return s.volatilities.full(); },
                                    [&](std::size_t j) { return volatility_of_volatility_take(s, r[j]); });
    if (k == len) return;
    SampleVarianceRows returns(s.returns);
    SampleVarianceRows volatilities(s.volatilities);
    for (; k < len; ++k) {
        returns.push_finite(r[k]);
        volatilities.push(returns.std_dev());
        o[k] = volatilities.std_dev();
    }
    returns.settle();
    volatilities.settle();
    s.value = o[len - 1];
}

}  // namespace

void volatility_of_volatility_batch(VolatilityOfVolatilityState& s, std::span<const double> in,
                                    std::span<double> out) {
    run_route([&] { return_window_batch(s, in, out, [](auto&&... a) { volatility_of_volatility_rows(a...); }); });
}

}  // namespace qx
