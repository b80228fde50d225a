// Python classes of the volume-weighted average prices: VWAP, RollingVWAP and
// AnchoredVWAP.
#include "bindings/python/frame.hpp"
#include "indicators/volume/vwap.hpp"

namespace qx::py {

QX_CLASS(VWAP) {
    // VWAP and RollingVWAP both route to their own column batch functions. Only RollingVWAP
    // exposes period as a getter and a repr parameter.
    return ClassDef<"VWAP", VwapState>("VWAP()")
        .constructor<&vwap_state_new>()
        .update<&vwap_update>()
        .candle_batch_route<Columns::HighLowCloseVolume, &vwap_column_batch>()
        .build();
}

QX_CLASS(RollingVWAP) {
    return ClassDef<"RollingVWAP", RollingVwapState>("RollingVWAP(period)")
        .constructor<&rolling_vwap_state_new>()
        .update<&rolling_vwap_update>()
        .candle_batch_route<Columns::HighLowCloseVolume, &rolling_vwap_column_batch>()
        .getter<&RollingVwapState::period>("period")
        .repr_params<&RollingVwapState::period>()
        .build();
}

QX_CLASS(AnchoredVWAP) {
    // AnchoredVWAP runs the blocked local loop over anchored_vwap_update instead. set_anchor is
    // bound as a no-argument method under Borrow::Exclusive.
    return ClassDef<"AnchoredVWAP", AnchoredVwapState>("AnchoredVWAP()")
        .constructor<&anchored_vwap_state_new>()
        .update<&anchored_vwap_update>()
        .candle_batch_local<Columns::HighLowCloseVolume, &anchored_vwap_update>(
            "Batch over high/low/close/volume input columns.")
        .noargs<&AnchoredVwapState::set_anchor, Borrow::Exclusive>(
            "set_anchor", "Re-anchor the cumulative window at the next bar that arrives.")
        .repr_params<>()
        .build();
}

}  // namespace qx::py
