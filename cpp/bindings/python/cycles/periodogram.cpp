// Python class of the autocorrelation periodogram: AUTOCORRPGRAM.
#include "bindings/python/frame.hpp"
#include "indicators/cycles/autocorrelation_periodogram.hpp"

namespace qx::py {

// The defaults are min_period=10 and max_period=48. periods returns the pair together while the
// repr lists them separately, value reads the current output, and the name text
// AutocorrelationPeriodogram differs from the class name.
QX_CLASS(AUTOCORRPGRAM) {
    return ClassDef<"AUTOCORRPGRAM", AutocorrPeriodogramState>("AUTOCORRPGRAM(min_period=10, max_period=48)")
        .constructor<&autocorrelation_periodogram_state_new>()
        .update<&autocorrelation_periodogram_update>()
        .batch<&autocorrelation_periodogram_batch>()
        .batch_fast()
        .getter<&AutocorrPeriodogramState::value>("value")
        .getter<&AutocorrPeriodogramState::periods>("periods")
        .name<"AutocorrelationPeriodogram">()
        .repr_params<&AutocorrPeriodogramState::min_period, &AutocorrPeriodogramState::max_period>()
        .build();
}

}  // namespace qx::py
