// Python classes of the level drawdown measures: MaxDrawdown,
// AverageDrawdown, PainIndex, DrawdownDuration and RecoveryFactor.
#include "bindings/python/frame.hpp"
#include "indicators/risk/drawdown.hpp"

namespace qx::py {

QX_CLASS(MaxDrawdown) {
    // MaxDrawdown, AverageDrawdown and PainIndex share LevelWindowState and the same
    // level_window_state_new. They differ only in their update and batch functions, so a change to
    // that state touches all three.
    return ClassDef<"MaxDrawdown", LevelWindowState>("MaxDrawdown(period)")
        .constructor<&level_window_state_new>()
        .update<&max_drawdown_update>()
        .batch<&max_drawdown_batch>()
        .batch_fast()
        .getter<&LevelWindowState::period>("period")
        .repr_params<&LevelWindowState::period>()
        .build();
}

QX_CLASS(AverageDrawdown) {
    // This builds the same state as MaxDrawdown; average_drawdown_* alone sets it apart.
    return ClassDef<"AverageDrawdown", LevelWindowState>("AverageDrawdown(period)")
        .constructor<&level_window_state_new>()
        .update<&average_drawdown_update>()
        .batch<&average_drawdown_batch>()
        .batch_fast()
        .getter<&LevelWindowState::period>("period")
        .repr_params<&LevelWindowState::period>()
        .build();
}

QX_CLASS(PainIndex) {
    // PainIndex follows the same shared-state pattern, with period as its only getter.
    return ClassDef<"PainIndex", LevelWindowState>("PainIndex(period)")
        .constructor<&level_window_state_new>()
        .update<&pain_index_update>()
        .batch<&pain_index_batch>()
        .batch_fast()
        .getter<&LevelWindowState::period>("period")
        .repr_params<&LevelWindowState::period>()
        .build();
}

QX_CLASS(DrawdownDuration) {
    // DrawdownDuration is the one class in this file that does not call batch_fast, and it takes
    // no constructor argument.
    return ClassDef<"DrawdownDuration", DrawdownDurationState>("DrawdownDuration()")
        .constructor<&drawdown_duration_state_new>()
        .update<&drawdown_duration_update>()
        .batch<&drawdown_duration_batch>()
        .repr_params<>()
        .build();
}

QX_CLASS(RecoveryFactor) {
    // RecoveryFactor takes no argument, so repr_params is empty, but it keeps batch_fast.
    return ClassDef<"RecoveryFactor", RecoveryFactorState>("RecoveryFactor()")
        .constructor<&recovery_factor_state_new>()
        .update<&recovery_factor_update>()
        .batch<&recovery_factor_batch>()
        .batch_fast()
        .repr_params<>()
        .build();
}

}  // namespace qx::py
