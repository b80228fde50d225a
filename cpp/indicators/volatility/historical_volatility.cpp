#include "indicators/volatility/historical_volatility.hpp"

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<HistoricalVolatilityState> historical_volatility_state_new(std::uint64_t period,
                                                                  std::uint64_t trading_periods) {
    if (auto e = check_nonzero(period)) return *e;
    if (auto e = check_nonzero(trading_periods)) return *e;
    if (period < 2) return CoreError::invalid_period("historical volatility period must be >= 2");
    if (period > MAX_PERIOD) return max_period_error();
    HistoricalVolatilityState s;
    s.returns = SampleVarianceWindow(period);
    s.period = period;
    s.trading_periods = trading_periods;
    return s;
}

void historical_volatility_batch(HistoricalVolatilityState& s, std::span<const double> in, std::span<double> out) {
    run_route([&] { local_batch(s, in, out, inline_step<historical_volatility_update>); });
}

}  // namespace qx
