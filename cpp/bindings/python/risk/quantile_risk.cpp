// Python classes of the quantile risk measures: ValueAtRisk,
// ConditionalValueAtRisk, TailRatio and CommonSenseRatio.
#include "bindings/python/frame.hpp"
#include "indicators/risk/quantile_risk.hpp"

namespace qx::py {

QX_CLASS(ValueAtRisk) {
    // ValueAtRisk and ConditionalValueAtRisk share ConfidenceWindowState with period and
    // confidence getters. Each has its own constructor, and the signature texts document
    // confidence defaulting to 0.95.
    return ClassDef<"ValueAtRisk", ConfidenceWindowState>("ValueAtRisk(period, confidence=0.95)")
        .constructor<&value_at_risk_state_new>()
        .update<&value_at_risk_update>()
        .batch<&value_at_risk_batch>()
        .batch_fast()
        .getter<&ConfidenceWindowState::period>("period")
        .getter<&ConfidenceWindowState::confidence>("confidence")
        .repr_params<&ConfidenceWindowState::period, &ConfidenceWindowState::confidence>()
        .build();
}

QX_CLASS(ConditionalValueAtRisk) {
    // This builds the same state type as ValueAtRisk. Only conditional_value_at_risk_* differs, so
    // the getters and repr read the same members.
    return ClassDef<"ConditionalValueAtRisk", ConfidenceWindowState>("ConditionalValueAtRisk(period, confidence=0.95)")
        .constructor<&conditional_value_at_risk_state_new>()
        .update<&conditional_value_at_risk_update>()
        .batch<&conditional_value_at_risk_batch>()
        .batch_fast()
        .getter<&ConfidenceWindowState::period>("period")
        .getter<&ConfidenceWindowState::confidence>("confidence")
        .repr_params<&ConfidenceWindowState::period, &ConfidenceWindowState::confidence>()
        .build();
}

QX_CLASS(TailRatio) {
    // TailRatio has its own state type, with period as the only getter and a documented default of
    // 20.
    return ClassDef<"TailRatio", TailRatioState>("TailRatio(period=20)")
        .constructor<&tail_ratio_state_new>()
        .update<&tail_ratio_update>()
        .batch<&tail_ratio_batch>()
        .batch_fast()
        .getter<&TailRatioState::period>("period")
        .repr_params<&TailRatioState::period>()
        .build();
}

QX_CLASS(CommonSenseRatio) {
    // CommonSenseRatio keeps a separate state from TailRatio, although both texts document
    // period=20.
    return ClassDef<"CommonSenseRatio", CommonSenseRatioState>("CommonSenseRatio(period=20)")
        .constructor<&common_sense_ratio_state_new>()
        .update<&common_sense_ratio_update>()
        .batch<&common_sense_ratio_batch>()
        .batch_fast()
        .getter<&CommonSenseRatioState::period>("period")
        .repr_params<&CommonSenseRatioState::period>()
        .build();
}

}  // namespace qx::py
