// Python classes of the drawdown-based ratios: CalmarRatio, MartinRatio,
// SterlingRatio and BurkeRatio.
#include "bindings/python/frame.hpp"
#include "indicators/risk/drawdown_ratios.hpp"

namespace qx::py {

QX_CLASS(CalmarRatio) {
    // CalmarRatio has its own state type, while the three ratios below share ReturnWindowState.
    return ClassDef<"CalmarRatio", CalmarRatioState>("CalmarRatio(period)")
        .constructor<&calmar_ratio_state_new>()
        .update<&calmar_ratio_update>()
        .batch<&calmar_ratio_batch>()
        .batch_fast()
        .getter<&CalmarRatioState::period>("period")
        .repr_params<&CalmarRatioState::period>()
        .build();
}

QX_CLASS(MartinRatio) {
    // MartinRatio, SterlingRatio and BurkeRatio share ReturnWindowState but have separate
    // constructors. That lets their signature defaults differ (14 here, 12 for the other two)
    // while the period getter reads the same member.
    return ClassDef<"MartinRatio", ReturnWindowState>("MartinRatio(period=14)")
        .constructor<&martin_ratio_state_new>()
        .update<&martin_ratio_update>()
        .batch<&martin_ratio_batch>()
        .batch_fast()
        .getter<&ReturnWindowState::period>("period")
        .repr_params<&ReturnWindowState::period>()
        .build();
}

QX_CLASS(SterlingRatio) {
    // SterlingRatio's signature text documents a default period of 12.
    return ClassDef<"SterlingRatio", ReturnWindowState>("SterlingRatio(period=12)")
        .constructor<&sterling_ratio_state_new>()
        .update<&sterling_ratio_update>()
        .batch<&sterling_ratio_batch>()
        .batch_fast()
        .getter<&ReturnWindowState::period>("period")
        .repr_params<&ReturnWindowState::period>()
        .build();
}

QX_CLASS(BurkeRatio) {
    // BurkeRatio uses the same state and default text as SterlingRatio; burke_ratio_* alone sets
    // it apart.
    return ClassDef<"BurkeRatio", ReturnWindowState>("BurkeRatio(period=12)")
        .constructor<&burke_ratio_state_new>()
        .update<&burke_ratio_update>()
        .batch<&burke_ratio_batch>()
        .batch_fast()
        .getter<&ReturnWindowState::period>("period")
        .repr_params<&ReturnWindowState::period>()
        .build();
}

}  // namespace qx::py
