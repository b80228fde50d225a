// Python classes of the regression and average-distance oscillators: the
// forecast oscillators (CFO, TsfOscillator), Inertia, the relative vigor index
// (RVI), ProjectionOscillator, PGO, DPO, DisparityIndex and Qstick.
#include "bindings/python/frame.hpp"
#include "core/candle_columns.hpp"
#include "indicators/momentum/cfo_tsf_oscillator.hpp"
#include "indicators/momentum/disparity_index.hpp"
#include "indicators/momentum/dpo.hpp"
#include "indicators/momentum/inertia.hpp"
#include "indicators/momentum/pgo.hpp"
#include "indicators/momentum/projection_oscillator.hpp"
#include "indicators/momentum/qstick.hpp"
#include "indicators/momentum/rvi.hpp"

namespace qx::py {
namespace {
// Signature shared by RVI and Inertia, which both batch over four columns.
constexpr const char* OHLC_BATCH = "batch($self, open, high, low, close)";
// Length-mismatch message for the four-column batches.
constexpr const char* OHLC_EQUAL = "open, high, low and close must be equal length";
}  // namespace

// CFO and TsfOscillator each batch over a single series and also register the fast batch path.
QX_CLASS(CFO) {
    return ClassDef<"CFO", CfoState>("CFO(period=14)")
        .constructor<&cfo_state_new>()
        .update<&cfo_update>()
        .batch<&cfo_batch>()
        .batch_fast()
        .getter<&CfoState::period>("period")
        .repr_params<&CfoState::period>()
        .build();
}

// Same shape as CFO, but bound to the TSF oscillator's state and functions.
QX_CLASS(TsfOscillator) {
    return ClassDef<"TsfOscillator", TsfOscillatorState>("TsfOscillator(period=14)")
        .constructor<&tsf_oscillator_state_new>()
        .update<&tsf_oscillator_update>()
        .batch<&tsf_oscillator_batch>()
        .batch_fast()
        .getter<&TsfOscillatorState::period>("period")
        .repr_params<&TsfOscillatorState::period>()
        .build();
}

// RVI needs all four price columns and registers no batch_fast.
QX_CLASS(RVI) {
    return ClassDef<"RVI", RviState>("RVI(period=10)")
        .constructor<&rvi_state_new>()
        .update<&rvi_update>()
        .batch<&rvi_batch>(OHLC_BATCH, "", OHLC_EQUAL)
        .getter<&RviState::period>("period")
        .repr_params<&RviState::period>()
        .build();
}

// Inertia has no getters. Its repr lists rvi_period and then linreg_period.
QX_CLASS(Inertia) {
    return ClassDef<"Inertia", InertiaState>("Inertia(rvi_period=14, linreg_period=20)")
        .constructor<&inertia_state_new>()
        .update<&inertia_update>()
        .batch<&inertia_batch>(OHLC_BATCH, "", OHLC_EQUAL)
        .repr_params<&InertiaState::rvi_period, &InertiaState::linreg_period>()
        .build();
}

// ProjectionOscillator writes out its own three-column signature, docstring and message instead of
// using shared constants.
QX_CLASS(ProjectionOscillator) {
    return ClassDef<"ProjectionOscillator", ProjectionOscillatorState>("ProjectionOscillator(period=14)")
        .constructor<&projection_oscillator_state_new>()
        .update<&projection_oscillator_update>()
        .batch<&projection_oscillator_batch>("batch($self, high, low, close)",
                                             "Batch over input columns: high, low, close (all 1-D, equal length).",
                                             "high, low, close must be equal length")
        .getter<&ProjectionOscillatorState::period>("period")
        .repr_params<&ProjectionOscillatorState::period>()
        .build();
}

// PGO batches over high, low and close with an empty docstring argument.
QX_CLASS(PGO) {
    return ClassDef<"PGO", PgoState>("PGO(period=14)")
        .constructor<&pgo_state_new>()
        .update<&pgo_update>()
        .batch<&pgo_batch>("batch($self, high, low, close)", "", "high, low and close must be equal length")
        .getter<&PgoState::period>("period")
        .repr_params<&PgoState::period>()
        .build();
}

// DPO exposes period, shift and value as getters, but its repr shows only period.
QX_CLASS(DPO) {
    return ClassDef<"DPO", DpoState>("DPO(period=20)")
        .constructor<&dpo_state_new>()
        .update<&dpo_update>()
        .batch<&dpo_batch>()
        .batch_fast()
        .getter<&DpoState::period>("period")
        .getter<&DpoState::shift>("shift")
        .getter<&DpoState::value>("value")
        .repr_params<&DpoState::period>()
        .build();
}

// DisparityIndex batches over one series and exposes only period.
QX_CLASS(DisparityIndex) {
    return ClassDef<"DisparityIndex", DisparityIndexState>("DisparityIndex(period=14)")
        .constructor<&disparity_index_state_new>()
        .update<&disparity_index_update>()
        .batch<&disparity_index_batch>()
        .batch_fast()
        .getter<&DisparityIndexState::period>("period")
        .repr_params<&DisparityIndexState::period>()
        .build();
}

// No repr of its own: the interpreter's default.
QX_CLASS(Qstick) {
    // Columns are taken as open and then close, and the two must be the same length.
    return ClassDef<"Qstick", QstickState>("Qstick(period=10)")
        .constructor<&qstick_state_new>()
        .update<&qstick_update>()
        .batch<&qstick_batch>("batch($self, open, close)",
                              "Batch over open/close input columns (Qstick reads the body close-open).",
                              "open, close must be equal length")
        .getter<&QstickState::period>("period")
        .build();
}

}  // namespace qx::py
