// Python classes of the trend efficiency measures: TREND_STRENGTH_INDEX,
// POLARIZED_FRACTAL_EFFICIENCY and CTI.
#include "bindings/python/frame.hpp"
#include "indicators/trend/trend_efficiency.hpp"

namespace qx::py {

QX_CLASS(TREND_STRENGTH_INDEX) {
    // The class is registered under an uppercase name, and .name<> supplies a separate CamelCase
    // name, TrendStrengthIndex. The batch takes no signature or length text and is followed by
    // batch_fast.
    return ClassDef<"TREND_STRENGTH_INDEX", TrendStrengthState>("TREND_STRENGTH_INDEX(period=20)")
        .constructor<&trend_strength_state_new>()
        .update<&trend_strength_update>()
        .batch<&trend_strength_batch>()
        .batch_fast()
        .name<"TrendStrengthIndex">()
        .getter<&TrendStrengthState::period>("period")
        .repr_params<&TrendStrengthState::period>()
        .build();
}

QX_CLASS(POLARIZED_FRACTAL_EFFICIENCY) {
    // POLARIZED_FRACTAL_EFFICIENCY exposes period and smoothing as properties, but no repr_params
    // is chained, unlike the other two classes here.
    return ClassDef<"POLARIZED_FRACTAL_EFFICIENCY", PfeState>("POLARIZED_FRACTAL_EFFICIENCY(period=10, smoothing=5)")
        .constructor<&pfe_state_new>()
        .update<&pfe_update>()
        .batch<&pfe_batch>()
        .batch_fast()
        .name<"PolarizedFractalEfficiency">()
        .getter<&PfeState::period>("period")
        .getter<&PfeState::smoothing>("smoothing")
        .build();
}

QX_CLASS(CTI) {
    // CTI follows the same pattern as TREND_STRENGTH_INDEX: an uppercase class name, a CamelCase
    // .name<>, batch_fast after batch, and period exposed and printed.
    return ClassDef<"CTI", CtiState>("CTI(period=20)")
        .constructor<&cti_state_new>()
        .update<&cti_update>()
        .batch<&cti_batch>()
        .batch_fast()
        .name<"CorrelationTrendIndicator">()
        .getter<&CtiState::period>("period")
        .repr_params<&CtiState::period>()
        .build();
}

}  // namespace qx::py
