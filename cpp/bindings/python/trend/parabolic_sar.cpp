// Python classes of the parabolic stop-and-reverse: PSAR and SAREXT.
#include "bindings/python/frame.hpp"
#include "indicators/trend/parabolic_sar.hpp"

namespace qx::py {

QX_CLASS(PSAR) {
    // PSAR binds psar_update_candle and chains no getter or repr_params, so none of its three
    // acceleration parameters is exposed as a property.
    return ClassDef<"PSAR", PsarState>("PSAR(af_start=0.02, af_step=0.02, af_max=0.20)")
        .constructor<&psar_state_new>()
        .update<&psar_update_candle>()
        .batch<&psar_batch>("batch($self, high, low, close)", "", "high, low, close must be equal length")
        .build();
}

QX_CLASS(SAREXT) {
    // SAREXT has eight parameters, with separate initial, step and maximum acceleration for the
    // long and short sides. repr_params is called with an empty pack, so the repr names no
    // parameters.
    return ClassDef<"SAREXT", SarExtState>(
               "SAREXT(start_value=0.0, offset_on_reverse=0.0, accel_init_long=0.02, accel_long=0.02, "
               "accel_max_long=0.2, accel_init_short=0.02, accel_short=0.02, accel_max_short=0.2)")
        .constructor<&sarext_state_new>()
        .update<&sarext_update_candle>()
        .batch<&sarext_batch>("batch($self, high, low, close)",
                              "Batch over input columns: high, low, close (all 1-D, equal length).",
                              "high, low, close must be equal length")
        .repr_params<>()
        .build();
}

}  // namespace qx::py
