// Python classes of the core averages: SMA, EMA, WMA, SMMA, DEMA, TEMA, TRIMA, HMA,
// EHMA, VWMA, ZLEMA and ZeroLagMACD.
#include "bindings/python/frame.hpp"
#include "indicators/base/ema.hpp"
#include "indicators/base/sma.hpp"
#include "indicators/base/smma.hpp"
#include "indicators/base/wma.hpp"
#include "indicators/moving_averages/dema_tema.hpp"
#include "indicators/moving_averages/hma.hpp"
#include "indicators/moving_averages/trima.hpp"
#include "indicators/moving_averages/vwma.hpp"
#include "indicators/moving_averages/zlema.hpp"

namespace qx::py {

// `period` is required. SMA through HMA pass their own fast batch function, EHMA and ZLEMA call
// batch_fast() with no argument, and VWMA and ZeroLagMACD have no fast path.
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

// EMA also exposes `alpha`, and its "value" getter reads `current`.
QX_CLASS(EMA) {
    return ClassDef<"EMA", EmaState>("EMA(period)")
        .constructor<&ema_state_new>()
        .update<&ema_update>()
        .batch<&ema_batch>()
        .batch_fast<&ema_batch_fast>()
        .getter<&EmaState::period>("period")
        .getter<&EmaState::alpha>("alpha")
        .getter<&EmaState::current>("value")
        .repr_params<&EmaState::period>()
        .build();
}

// WMA exposes period and value, the same getter set as SMA.
QX_CLASS(WMA) {
    return ClassDef<"WMA", WmaState>("WMA(period)")
        .constructor<&wma_state_new>()
        .update<&wma_update>()
        .batch<&wma_batch>()
        .batch_fast<&wma_batch_fast>()
        .getter<&WmaState::period>("period")
        .getter<&WmaState::value>("value")
        .repr_params<&WmaState::period>()
        .build();
}

// SMMA exposes period and value, the same getter set as SMA.
QX_CLASS(SMMA) {
    return ClassDef<"SMMA", SmmaState>("SMMA(period)")
        .constructor<&smma_state_new>()
        .update<&smma_update>()
        .batch<&smma_batch>()
        .batch_fast<&smma_batch_fast>()
        .getter<&SmmaState::period>("period")
        .getter<&SmmaState::value>("value")
        .repr_params<&SmmaState::period>()
        .build();
}

// DEMA has no value getter, only period.
QX_CLASS(DEMA) {
    return ClassDef<"DEMA", DemaState>("DEMA(period)")
        .constructor<&dema_state_new>()
        .update<&dema_update>()
        .batch<&dema_batch>()
        .batch_fast<&dema_batch_fast>()
        .getter<&DemaState::period>("period")
        .repr_params<&DemaState::period>()
        .build();
}

// TEMA has the same getter set as DEMA: period only.
QX_CLASS(TEMA) {
    return ClassDef<"TEMA", TemaState>("TEMA(period)")
        .constructor<&tema_state_new>()
        .update<&tema_update>()
        .batch<&tema_batch>()
        .batch_fast<&tema_batch_fast>()
        .getter<&TemaState::period>("period")
        .repr_params<&TemaState::period>()
        .build();
}

// TRIMA exposes period and value.
QX_CLASS(TRIMA) {
    return ClassDef<"TRIMA", TrimaState>("TRIMA(period)")
        .constructor<&trima_state_new>()
        .update<&trima_update>()
        .batch<&trima_batch>()
        .batch_fast<&trima_batch_fast>()
        .getter<&TrimaState::period>("period")
        .getter<&TrimaState::value>("value")
        .repr_params<&TrimaState::period>()
        .build();
}

// HMA exposes only period.
QX_CLASS(HMA) {
    return ClassDef<"HMA", HmaState>("HMA(period)")
        .constructor<&hma_state_new>()
        .update<&hma_update>()
        .batch<&hma_batch>()
        .batch_fast<&hma_batch_fast>()
        .getter<&HmaState::period>("period")
        .repr_params<&HmaState::period>()
        .build();
}

// EHMA is the one class in this file whose period has a default, 9.
QX_CLASS(EHMA) {
    return ClassDef<"EHMA", EhmaState>("EHMA(period=9)")
        .constructor<&ehma_state_new>()
        .update<&ehma_update>()
        .batch<&ehma_batch>()
        .batch_fast()
        .getter<&EhmaState::period>("period")
        .repr_params<&EhmaState::period>()
        .build();
}

// update is bound to vwma_update_candle. The batch takes close and volume columns of equal length,
// and the "value" getter reads `last`.
QX_CLASS(VWMA) {
    return ClassDef<"VWMA", VwmaState>("VWMA(period)")
        .constructor<&vwma_state_new>()
        .update<&vwma_update_candle>()
        .batch<&vwma_batch>("batch($self, close, volume)",
                            "Batch over close + volume series (both 1-D, equal length).",
                            "close and volume must be equal length")
        .getter<&VwmaState::period>("period")
        .getter<&VwmaState::last>("value")
        .repr_params<&VwmaState::period>()
        .build();
}

// ZLEMA exposes `lag` alongside period and value.
QX_CLASS(ZLEMA) {
    return ClassDef<"ZLEMA", ZlemaState>("ZLEMA(period)")
        .constructor<&zlema_state_new>()
        .update<&zlema_update>()
        .batch<&zlema_batch>()
        .batch_fast()
        .getter<&ZlemaState::period>("period")
        .getter<&ZlemaState::lag>("lag")
        .getter<&ZlemaState::value>("value")
        .repr_params<&ZlemaState::period>()
        .build();
}

// ZeroLagMACD has no batch_fast and no getters. Its repr lists fast, slow and signal.
QX_CLASS(ZeroLagMACD) {
    return ClassDef<"ZeroLagMACD", ZeroLagMacdState>("ZeroLagMACD(fast=12, slow=26, signal=9)")
        .constructor<&zero_lag_macd_state_new>()
        .update<&zero_lag_macd_update>()
        .batch<&zero_lag_macd_batch>()
        .repr_params<&ZeroLagMacdState::fast, &ZeroLagMacdState::slow, &ZeroLagMacdState::signal>()
        .build();
}

}  // namespace qx::py
