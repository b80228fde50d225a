// Python classes of the smoothed momentum oscillators: TRIX, TSI, PMO,
// WAVE_PM and AnchoredRSI.
#include "bindings/python/frame.hpp"
#include "indicators/momentum/anchored_rsi.hpp"
#include "indicators/momentum/pmo.hpp"
#include "indicators/momentum/trix.hpp"
#include "indicators/momentum/tsi.hpp"
#include "indicators/momentum/wave_pm.hpp"

namespace qx::py {

// TRIX registers only its constructor, update and the two batch paths. It has no getters and no
// repr parameters.
QX_CLASS(TRIX) {
    return ClassDef<"TRIX", TrixState>("TRIX(period=30)")
        .constructor<&trix_state_new>()
        .update<&trix_update>()
        .batch<&trix_batch>()
        .batch_fast()
        .build();
}

// The repr lists long_period and then short_period, the same order as the constructor's arguments.
QX_CLASS(TSI) {
    return ClassDef<"TSI", TsiState>("TSI(long=25, short=13)")
        .constructor<&tsi_state_new>()
        .update<&tsi_update>()
        .batch<&tsi_batch>()
        .batch_fast()
        .getter<&TsiState::periods>("periods")
        .getter<&TsiState::value>("value")
        .repr_params<&TsiState::long_period, &TsiState::short_period>()
        .build();
}

// The repr lists smoothing1 and then smoothing2, the same order as the signature's arguments.
QX_CLASS(PMO) {
    return ClassDef<"PMO", PmoState>("PMO(smoothing1=35, smoothing2=20)")
        .constructor<&pmo_state_new>()
        .update<&pmo_update>()
        .batch<&pmo_batch>()
        .batch_fast()
        .getter<&PmoState::periods>("periods")
        .getter<&PmoState::value>("value")
        .repr_params<&PmoState::smoothing1, &PmoState::smoothing2>()
        .build();
}

// Unlike TSI and PMO, WAVE_PM has no repr_params. Its class is registered under the key WAVE_PM,
// and the .name call supplies the separate name WavePm.
QX_CLASS(WAVE_PM) {
    return ClassDef<"WAVE_PM", WavePmState>("WAVE_PM(length=32, smoothing=3)")
        .constructor<&wave_pm_state_new>()
        .update<&wave_pm_update>()
        .batch<&wave_pm_batch>()
        .batch_fast()
        .getter<&WavePmState::length>("length")
        .getter<&WavePmState::smoothing>("smoothing")
        .name<"WavePm">()
        .build();
}

// set_anchor takes no arguments and is bound with Borrow::Exclusive because it changes the state's
// anchor. repr_params has an empty list, and the signature takes no constructor arguments.
QX_CLASS(AnchoredRSI) {
    return ClassDef<"AnchoredRSI", AnchoredRsiState>("AnchoredRSI()")
        .constructor<&anchored_rsi_state_new>()
        .update<&anchored_rsi_update>()
        .batch<&anchored_rsi_batch>(nullptr, "Batch over a close-price column.")
        .batch_fast()
        .noargs<&AnchoredRsiState::set_anchor, Borrow::Exclusive>(
            "set_anchor", "Re-anchor the cumulative window at the next bar that arrives.")
        .getter<&AnchoredRsiState::value>("value")
        .repr_params<>()
        .build();
}

}  // namespace qx::py
