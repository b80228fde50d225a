// Python classes of the RSI family and CMO.
#include "bindings/python/frame.hpp"
#include "indicators/base/cmo.hpp"
#include "indicators/base/rsi.hpp"
#include "indicators/momentum/connors_rsi.hpp"
#include "indicators/momentum/derivative_oscillator.hpp"
#include "indicators/momentum/fisher_rsi.hpp"
#include "indicators/momentum/qqe.hpp"
#include "indicators/momentum/stoch_rsi.hpp"

namespace qx::py {

// RSI passes its own rsi_batch_fast, while the other classes in this group call batch_fast() with
// no argument. The "value" getter reads last_output.
QX_CLASS(RSI) {
    return ClassDef<"RSI", RsiState>("RSI(period=14)")
        .constructor<&rsi_state_new>()
        .update<&rsi_update>()
        .batch<&rsi_batch>()
        .batch_fast<&rsi_batch_fast>()
        .getter<&RsiState::period>("period")
        .getter<&RsiState::last_output>("value")
        .repr_params<&RsiState::period>()
        .build();
}

// FisherRSI exposes period but has no value getter.
QX_CLASS(FisherRSI) {
    return ClassDef<"FisherRSI", FisherRsiState>("FisherRSI(period=14)")
        .constructor<&fisher_rsi_state_new>()
        .update<&fisher_rsi_update>()
        .batch<&fisher_rsi_batch>()
        .batch_fast()
        .getter<&FisherRsiState::period>("period")
        .repr_params<&FisherRsiState::period>()
        .build();
}

// The "value" getter reads last_output. The repr lists rsi_period and then stoch_period.
QX_CLASS(StochRSI) {
    return ClassDef<"StochRSI", StochRsiState>("StochRSI(rsi_period=14, stoch_period=14)")
        .constructor<&stoch_rsi_state_new>()
        .update<&stoch_rsi_update>()
        .batch<&stoch_rsi_batch>()
        .batch_fast()
        .getter<&StochRsiState::periods>("periods")
        .getter<&StochRsiState::last_output>("value")
        .repr_params<&StochRsiState::rsi_period, &StochRsiState::stoch_period>()
        .build();
}

// ConnorsRSI has no getters. Its repr lists the three periods in the same order as the
// constructor.
QX_CLASS(ConnorsRSI) {
    return ClassDef<"ConnorsRSI", ConnorsRsiState>("ConnorsRSI(period_rsi=3, period_streak=2, period_rank=100)")
        .constructor<&connors_rsi_state_new>()
        .update<&connors_rsi_update>()
        .batch<&connors_rsi_batch>()
        .batch_fast()
        .repr_params<&ConnorsRsiState::period_rsi, &ConnorsRsiState::period_streak, &ConnorsRsiState::period_rank>()
        .build();
}

// QQE returns two outputs per bar, so it has no batch_fast and no repr_params. factor is its only
// getter.
QX_CLASS(QQE) {
    return ClassDef<"QQE", QqeState>("QQE(rsi_period=14, smoothing=5, factor=4.236)")
        .constructor<&qqe_state_new>()
        .update<&qqe_update>(nullptr, "Returns `(rsi_ma, trailing_line)` or `None` during warmup.")
        .batch<&qqe_batch>(nullptr,
                           "Batch over a series of closes. Returns shape `(n, 2)` with columns\n"
                           "`[rsi_ma, trailing_line]`. Warmup rows are NaN.")
        .getter<&QqeState::factor>("factor")
        .build();
}

// DerivativeOscillator registers no getters and no repr parameters.
QX_CLASS(DerivativeOscillator) {
    return ClassDef<"DerivativeOscillator", DerivativeOscillatorState>(
               "DerivativeOscillator(rsi_period=14, smooth1=5, smooth2=3, signal_period=9)")
        .constructor<&derivative_oscillator_state_new>()
        .update<&derivative_oscillator_update>()
        .batch<&derivative_oscillator_batch>()
        .batch_fast()
        .build();
}

// CMO exposes period and value, and its repr shows period.
QX_CLASS(CMO) {
    return ClassDef<"CMO", CmoState>("CMO(period=14)")
        .constructor<&cmo_state_new>()
        .update<&cmo_update>()
        .batch<&cmo_batch>()
        .batch_fast()
        .getter<&CmoState::period>("period")
        .getter<&CmoState::value>("value")
        .repr_params<&CmoState::period>()
        .build();
}

}  // namespace qx::py
