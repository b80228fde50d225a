// Python classes of the window midpoints: MIDPOINT over a price series and
// MIDPRICE over candles.
#include "bindings/python/frame.hpp"
#include "indicators/trend/window_midpoints.hpp"

namespace qx::py {

// MIDPOINT batches one series, so its batch keeps the default arguments. It also gets a
// batch_fast(), which MIDPRICE does not.
QX_CLASS(MIDPOINT) {
    return ClassDef<"MIDPOINT", MidpointState>("MIDPOINT(period=14)")
        .constructor<&midpoint_state_new>()
        .update<&midpoint_update>()
        .batch<&midpoint_batch>()
        .batch_fast()
        .getter<&MidpointState::period>("period")
        .repr_params<&MidpointState::period>()
        .build();
}

// The batch signature lists close alongside high and low, and the length requirement covers all
// three columns.
QX_CLASS(MIDPRICE) {
    return ClassDef<"MIDPRICE", MidpriceState>("MIDPRICE(period=14)")
        .constructor<&midprice_state_new>()
        .update<&midprice_update>()
        .batch<&midprice_batch>("batch($self, high, low, close)",
                                "Batch over input columns: high, low, close (all 1-D, equal length).",
                                "high, low, close must be equal length")
        .getter<&MidpriceState::period>("period")
        .repr_params<&MidpriceState::period>()
        .build();
}

}  // namespace qx::py
