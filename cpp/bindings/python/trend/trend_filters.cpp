// Python classes of the trend filters: TTM_TREND.
#include "bindings/python/frame.hpp"
#include "indicators/trend/ttm_trend.hpp"

namespace qx::py {

QX_CLASS(TTM_TREND) {
    return ClassDef<"TTM_TREND", TtmTrendState>("TTM_TREND(period=6)")
        .constructor<&ttm_trend_state_new>()
        .update<&ttm_trend_update>()
        .candle_batch<Columns::HighLowClose, &ttm_trend_update>(
            "Batch over input columns: high, low, close (all 1-D, equal length).")
        .name<"TtmTrend">()
        .getter<&TtmTrendState::period>("period")
        .repr_params<&TtmTrendState::period>()
        .build();
}

}  // namespace qx::py
