/*
 * Binds the simple moving average state and its functions as the Python class SMA, with period and
 * the current value available as getters.
 */
#include "bindings/python/frame.hpp"
#include "indicators/base/sma.hpp"

namespace qx::py {

QX_CLASS(SMA) {
    return ClassDef<"SMA", SmaState>("SMA(period)")
        .constructor<&sma_state_new>()
        .update<&sma_update>()
        .batch<&sma_batch>()
        .batch_fast<&sma_batch_fast>()
        .getter<&SmaState::period>("period")
        .getter<&SmaState::value>("value")
        .repr_params<&SmaState::period>()
        .build();
}

}  // namespace qx::py
