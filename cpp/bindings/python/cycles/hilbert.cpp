// Python classes of the Hilbert-transform cycle family: HT_PHASOR,
// HilbertDominantCycle, HT_DCPHASE, HT_TRENDMODE, AdaptiveCycle and SineWave.
#include "bindings/python/frame.hpp"
#include "indicators/cycles/homodyne.hpp"
#include "indicators/cycles/ht_dcphase.hpp"
#include "indicators/cycles/ht_trendmode.hpp"

namespace qx::py {

// Unlike every other class in this file, HT_PHASOR has no batch_fast and no getter. It passes its
// own signature and doc texts to update and batch, whose results are pairs: update returns an
// (inphase, quadrature) tuple or None during warmup, and batch returns an (n, 2) array with NaN
// warmup rows.
QX_CLASS(HT_PHASOR) {
    return ClassDef<"HT_PHASOR", HtPhasorState>("HT_PHASOR()")
        .constructor<&ht_phasor_state_new>()
        .update<&ht_phasor_update>("update($self, value)", "Returns `(inphase, quadrature)` or `None` during warmup.")
        .batch<&ht_phasor_batch>("batch($self, prices)",
                                 "Batch over a series of closes. Returns a 2D array of shape `(n, 2)`\n"
                                 "with columns `[inphase, quadrature]`. Warmup rows are NaN.")
        .repr_params<>()
        .build();
}

// The class takes no arguments. The empty signature and empty repr_params give a repr of just
// HilbertDominantCycle(), and its update and batch are the ht_dcperiod functions.
QX_CLASS(HilbertDominantCycle) {
    return ClassDef<"HilbertDominantCycle", DominantCycleState>("HilbertDominantCycle()")
        .constructor<&dominant_cycle_state_new>()
        .update<&ht_dcperiod_update>()
        .batch<&ht_dcperiod_batch>()
        .batch_fast()
        .getter<&DominantCycleState::value>("value")
        .repr_params<>()
        .build();
}

// There are no parameters, so the repr is the bare class name. value is the only readable result.
QX_CLASS(HT_DCPHASE) {
    return ClassDef<"HT_DCPHASE", DcPhaseState>("HT_DCPHASE()")
        .constructor<&ht_dcphase_state_new>()
        .update<&ht_dcphase_update>()
        .batch<&ht_dcphase_batch>()
        .batch_fast()
        .getter<&DcPhaseState::value>("value")
        .repr_params<>()
        .build();
}

// Like HT_DCPHASE, this class has no arguments, an empty repr and a single value getter.
QX_CLASS(HT_TRENDMODE) {
    return ClassDef<"HT_TRENDMODE", TrendModeState>("HT_TRENDMODE()")
        .constructor<&ht_trendmode_state_new>()
        .update<&ht_trendmode_update>()
        .batch<&ht_trendmode_batch>()
        .batch_fast()
        .getter<&TrendModeState::value>("value")
        .repr_params<>()
        .build();
}

// This class has no arguments and an empty repr; value reads its current output.
QX_CLASS(AdaptiveCycle) {
    return ClassDef<"AdaptiveCycle", AdaptiveCycleState>("AdaptiveCycle()")
        .constructor<&adaptive_cycle_state_new>()
        .update<&adaptive_cycle_update>()
        .batch<&adaptive_cycle_batch>()
        .batch_fast()
        .getter<&AdaptiveCycleState::value>("value")
        .repr_params<>()
        .build();
}

// SineWave has two getters, value and lead, the only class in this file exposing more than one
// result attribute.
QX_CLASS(SineWave) {
    return ClassDef<"SineWave", SineWaveState>("SineWave()")
        .constructor<&sine_wave_state_new>()
        .update<&sine_wave_update>()
        .batch<&sine_wave_batch>()
        .batch_fast()
        .getter<&SineWaveState::value>("value")
        .getter<&SineWaveState::lead>("lead")
        .repr_params<>()
        .build();
}

}  // namespace qx::py
