#include "indicators/trend/ttm_trend.hpp"

#include "indicators/trend/routed_batch.hpp"

namespace qx {

Result<TtmTrendState> ttm_trend_state_new(std::uint64_t period) {
    Result<SmaState> sma = sma_state_new(period);
    if (!sma.ok()) return sma.error();
    TtmTrendState s;
    s.sma = std::move(sma).value();
    s.period = period;
    return s;
}

Status ttm_trend_batch(TtmTrendState& s, std::span<const double> high, std::span<const double> low,
                       std::span<const double> close, std::span<double> out) {
    return routed_candle_batch<Columns::HighLowClose, ttm_trend_update>(s,
        ColumnSpans<Columns::HighLowClose>{high, low, close}, out);
}

}  // namespace qx
