// Python classes of the adaptive averages: KAMA, McGinleyDynamic, EVWMA, VIDYA,
// FRAMA, MAMA, FAMA and AdaptiveLaguerre.
#include "bindings/python/frame.hpp"
#include "indicators/moving_averages/adaptive_laguerre.hpp"
#include "indicators/moving_averages/evwma.hpp"
#include "indicators/moving_averages/frama.hpp"
#include "indicators/moving_averages/kama.hpp"
#include "indicators/moving_averages/mama.hpp"
#include "indicators/moving_averages/mcginley_dynamic.hpp"
#include "indicators/moving_averages/vidya.hpp"

namespace qx::py {

// KAMA has no getters, and its repr comes from kama_repr, not repr_params.
QX_CLASS(KAMA) {
    return ClassDef<"KAMA", KamaState>("KAMA(er_period=10, fast=2, slow=30)")
        .constructor<&kama_state_new>()
        .update<&kama_update>()
        .batch<&kama_batch>()
        .batch_fast()
        .repr<&kama_repr>()
        .build();
}

// McGinleyDynamic exposes period and shows it in the repr.
QX_CLASS(McGinleyDynamic) {
    return ClassDef<"McGinleyDynamic", McGinleyState>("McGinleyDynamic(period=10)")
        .constructor<&mcginley_state_new>()
        .update<&mcginley_update>()
        .batch<&mcginley_batch>()
        .batch_fast()
        .getter<&McGinleyState::period>("period")
        .repr_params<&McGinleyState::period>()
        .build();
}

// update is bound to evwma_update_candle, and the batch is built from the same function over the
// close and volume columns. EVWMA has no batch_fast.
QX_CLASS(EVWMA) {
    return ClassDef<"EVWMA", EvwmaState>("EVWMA(period=20)")
        .constructor<&evwma_state_new>()
        .update<&evwma_update_candle>()
        .candle_batch<Columns::CloseVolume, &evwma_update_candle>()
        .getter<&EvwmaState::period>("period")
        .repr_params<&EvwmaState::period>()
        .build();
}

// VIDYA has no getters. Its repr lists period and then cmo_period.
QX_CLASS(VIDYA) {
    return ClassDef<"VIDYA", VidyaState>("VIDYA(period=14, cmo_period=9)")
        .constructor<&vidya_state_new>()
        .update<&vidya_update>()
        .batch<&vidya_batch>()
        .batch_fast()
        .repr_params<&VidyaState::period, &VidyaState::cmo_period>()
        .build();
}

// FRAMA exposes period and shows it in the repr.
QX_CLASS(FRAMA) {
    return ClassDef<"FRAMA", FramaState>("FRAMA(period=16)")
        .constructor<&frama_state_new>()
        .update<&frama_update>()
        .batch<&frama_batch>()
        .batch_fast()
        .getter<&FramaState::period>("period")
        .repr_params<&FramaState::period>()
        .build();
}

// MAMA returns a (mama, fama) pair from update, and its batch returns two columns, so it has no
// batch_fast. FAMA below is a separate class.
QX_CLASS(MAMA) {
    return ClassDef<"MAMA", MamaState>("MAMA(fast_limit=0.5, slow_limit=0.05)")
        .constructor<&mama_state_new>()
        .update<&mama_update>("update($self, value)", "Returns `(mama, fama)` or `None` during warmup.")
        .batch<&mama_batch>("batch($self, prices)", "Batch returns shape `(n, 2)` columns `[mama, fama]`. Warmup rows NaN.")
        .getter<&MamaState::limits>("limits")
        .repr_params<&MamaState::fast_limit, &MamaState::slow_limit>()
        .build();
}

// FAMA returns one output, so unlike MAMA it has batch_fast and a `value` getter.
QX_CLASS(FAMA) {
    return ClassDef<"FAMA", FamaState>("FAMA(fast_limit=0.5, slow_limit=0.05)")
        .constructor<&fama_state_new>()
        .update<&fama_update>()
        .batch<&fama_batch>()
        .batch_fast()
        .getter<&FamaState::limits>("limits")
        .getter<&FamaState::value>("value")
        .repr_params<&FamaState::fast_limit, &FamaState::slow_limit>()
        .build();
}

// AdaptiveLaguerre exposes period and shows it in the repr.
QX_CLASS(AdaptiveLaguerre) {
    return ClassDef<"AdaptiveLaguerre", AdaptiveLaguerreState>("AdaptiveLaguerre(period=13)")
        .constructor<&adaptive_laguerre_state_new>()
        .update<&adaptive_laguerre_update>()
        .batch<&adaptive_laguerre_batch>()
        .batch_fast()
        .getter<&AdaptiveLaguerreState::period>("period")
        .repr_params<&AdaptiveLaguerreState::period>()
        .build();
}

}  // namespace qx::py
