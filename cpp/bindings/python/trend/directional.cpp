// Python classes of Wilder's directional movement: PLUS_DM, MINUS_DM,
// PLUS_DI, MINUS_DI, DX, ADX and ADXR.
#include "bindings/python/frame.hpp"
#include "indicators/trend/directional_movement.hpp"

namespace qx::py {
namespace {
// These texts have internal linkage, so other trend files can define the same names. HLC_BATCH and
// HLC_EQUAL go to all seven classes here. HLC_DOC is used only by PLUS_DM, MINUS_DM, PLUS_DI,
// MINUS_DI and DX; ADX and ADXR pass their own docstrings.
constexpr const char* HLC_DOC = "Batch over input columns: high, low, close (all 1-D, equal length).";
constexpr const char* HLC_BATCH = "batch($self, high, low, close)";
constexpr const char* HLC_EQUAL = "high, low, close must be equal length";
}  // namespace

QX_CLASS(ADX) {
    // nullptr stands in for the update signature, so only the return note is given. No getter or
    // repr_params is chained, so period is not exposed as a property here.
    return ClassDef<"ADX", AdxState>("ADX(period=14)")
        .constructor<&adx_state_new>()
        .update<&adx_update>(nullptr, "Returns `(plus_di, minus_di, adx)` or None during warmup.")
        .batch<&adx_batch>(HLC_BATCH, "Batch returns shape `(n, 3)`: `[plus_di, minus_di, adx]`.", HLC_EQUAL)
        .build();
}

QX_CLASS(ADXR) {
    // ADXR exposes a value getter beside period, but the repr prints only period. Its batch
    // docstring is empty.
    return ClassDef<"ADXR", AdxrState>("ADXR(period=14)")
        .constructor<&adxr_state_new>()
        .update<&adxr_update>()
        .batch<&adxr_batch>(HLC_BATCH, "", HLC_EQUAL)
        .getter<&AdxrState::period>("period")
        .getter<&AdxrState::value>("value")
        .repr_params<&AdxrState::period>()
        .build();
}

QX_CLASS(PLUS_DM) {
    // PLUS_DM and MINUS_DM share DirectionalMovementState and directional_movement_state_new. Only
    // their update and batch functions differ.
    return ClassDef<"PLUS_DM", DirectionalMovementState>("PLUS_DM(period=14)")
        .constructor<&directional_movement_state_new>()
        .update<&plus_dm_update>()
        .batch<&plus_dm_batch>(HLC_BATCH, HLC_DOC, HLC_EQUAL)
        .getter<&DirectionalMovementState::period>("period")
        .repr_params<&DirectionalMovementState::period>()
        .build();
}

QX_CLASS(MINUS_DM) {
    // Uses the same state and constructor as PLUS_DM. Swapping in minus_dm_update and
    // minus_dm_batch is the whole difference.
    return ClassDef<"MINUS_DM", DirectionalMovementState>("MINUS_DM(period=14)")
        .constructor<&directional_movement_state_new>()
        .update<&minus_dm_update>()
        .batch<&minus_dm_batch>(HLC_BATCH, HLC_DOC, HLC_EQUAL)
        .getter<&DirectionalMovementState::period>("period")
        .repr_params<&DirectionalMovementState::period>()
        .build();
}

QX_CLASS(PLUS_DI) {
    // PLUS_DI and MINUS_DI share DirectionalIndexState and its constructor, in the same way the DM
    // pair shares DirectionalMovementState.
    return ClassDef<"PLUS_DI", DirectionalIndexState>("PLUS_DI(period=14)")
        .constructor<&directional_index_state_new>()
        .update<&plus_di_update>()
        .batch<&plus_di_batch>(HLC_BATCH, HLC_DOC, HLC_EQUAL)
        .getter<&DirectionalIndexState::period>("period")
        .repr_params<&DirectionalIndexState::period>()
        .build();
}

QX_CLASS(MINUS_DI) {
    return ClassDef<"MINUS_DI", DirectionalIndexState>("MINUS_DI(period=14)")
        .constructor<&directional_index_state_new>()
        .update<&minus_di_update>()
        .batch<&minus_di_batch>(HLC_BATCH, HLC_DOC, HLC_EQUAL)
        .getter<&DirectionalIndexState::period>("period")
        .repr_params<&DirectionalIndexState::period>()
        .build();
}

QX_CLASS(DX) {
    // DX has its own DxState and constructor, with period exposed and printed.
    return ClassDef<"DX", DxState>("DX(period=14)")
        .constructor<&dx_state_new>()
        .update<&dx_update>()
        .batch<&dx_batch>(HLC_BATCH, HLC_DOC, HLC_EQUAL)
        .getter<&DxState::period>("period")
        .repr_params<&DxState::period>()
        .build();
}

}  // namespace qx::py
