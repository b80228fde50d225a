// Python classes of the trend filters: TTM_TREND, VerticalHorizontalFilter
// and ChoppinessIndex.
#include "bindings/python/frame.hpp"
#include "indicators/base/range_window.hpp"
#include "indicators/trend/ttm_trend.hpp"

namespace qx::py {

QX_CLASS(TTM_TREND) {
    // TTM_TREND pairs a three-column batch, with its own signature and length message, with a
    // CamelCase name set through .name<>.
    return ClassDef<"TTM_TREND", TtmTrendState>("TTM_TREND(period=6)")
        .constructor<&ttm_trend_state_new>()
        .update<&ttm_trend_update>()
        .batch<&ttm_trend_batch>("batch($self, high, low, close)",
                                 "Batch over input columns: high, low, close (all 1-D, equal length).", "high, low, close must be equal length")
        .name<"TtmTrend">()
        .getter<&TtmTrendState::period>("period")
        .repr_params<&TtmTrendState::period>()
        .build();
}

QX_CLASS(VerticalHorizontalFilter) {
    // The batch takes no signature or length text and is followed by batch_fast. period is exposed
    // and printed.
    return ClassDef<"VerticalHorizontalFilter", VhfState>("VerticalHorizontalFilter(period=28)")
        .constructor<&vhf_state_new>()
        .update<&vhf_update>()
        .batch<&vhf_batch>()
        .batch_fast()
        .getter<&VhfState::period>("period")
        .repr_params<&VhfState::period>()
        .build();
}

QX_CLASS(ChoppinessIndex) {
    // candle_batch reuses choppiness_update over the high, low and close columns instead of
    // binding a separate batch function.
    return ClassDef<"ChoppinessIndex", ChoppinessState>("ChoppinessIndex(period=14)")
        .constructor<&choppiness_state_new>()
        .update<&choppiness_update>()
        .candle_batch<Columns::HighLowClose, &choppiness_update>(
            "Batch over input columns high, low, close (all equal length).")
        .getter<&ChoppinessState::period>("period")
        .repr_params<&ChoppinessState::period>()
        .build();
}

}  // namespace qx::py
