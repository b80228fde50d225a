#include "indicators/trend/ttm_trend.hpp"

namespace qx {

Result<TtmTrendState> ttm_trend_state_new(std::uint64_t period) {
    Result<SmaState> sma = sma_state_new(period);
    if (!sma.ok()) return sma.error();
    TtmTrendState s;
    s.sma = std::move(sma).value();
    s.period = period;
    return s;
}

}  // namespace qx
