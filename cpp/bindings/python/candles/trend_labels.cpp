// Python classes of the labels over a plain price series: TrendLabel and
// RegimeLabel (update(value), batch(prices), batch_fast giving what batch gives).
#include "bindings/python/frame.hpp"
#include "indicators/candles/regime_label.hpp"
#include "indicators/candles/trend_label.hpp"

namespace qx::py {

QX_CLASS(TrendLabel) {
    return ClassDef<"TrendLabel", TrendLabelState>("TrendLabel(period=10)")
        .constructor<&trend_label_state_new>()
        .update<&trend_label_update>()
        .batch<&trend_label_batch>()
        .batch_fast()
        .getter<&TrendLabelState::period>("period")
        .repr_params<&TrendLabelState::period>()
        .build();
}

QX_CLASS(RegimeLabel) {
    return ClassDef<"RegimeLabel", RegimeLabelState>("RegimeLabel(vol_period=5, lookback=20)")
        .constructor<&regime_label_state_new>()
        .update<&regime_label_update>()
        .batch<&regime_label_batch>()
        .batch_fast()
        .getter<&RegimeLabelState::vol_period>("vol_period")
        .getter<&RegimeLabelState::lookback>("lookback")
        .repr_params<&RegimeLabelState::vol_period, &RegimeLabelState::lookback>()
        .build();
}

}  // namespace qx::py
