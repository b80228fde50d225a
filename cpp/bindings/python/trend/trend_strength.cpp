// Python classes of the window trend measures over candles: Aroon,
// AroonOscillator, Vortex, RWI and MassIndex.
#include "bindings/python/frame.hpp"
#include "indicators/trend/aroon.hpp"
#include "indicators/trend/mass_index.hpp"
#include "indicators/trend/rwi.hpp"
#include "indicators/trend/vortex.hpp"

namespace qx::py {
namespace {
// Shared by AroonOscillator and MassIndex as their batch docstring. Aroon passes an empty string
// instead, so its batch gets only the signature and the length requirement.
constexpr const char* HIGH_LOW_DOC = "Batch over high + low columns (both 1-D, equal length).";
}  // namespace

// Unlike AroonOscillator below, Aroon registers no getters and no repr_params, so neither its
// period nor its last value is bound as an attribute.
QX_CLASS(Aroon) {
    return ClassDef<"Aroon", AroonState>("Aroon(period=14)")
        .constructor<&aroon_state_new>()
        .update<&aroon_update>()
        .batch<&aroon_batch>("batch($self, high, low)", "", "high and low must be equal length")
        .build();
}

QX_CLASS(AroonOscillator) {
    return ClassDef<"AroonOscillator", AroonOscillatorState>("AroonOscillator(period=14)")
        .constructor<&aroon_oscillator_state_new>()
        .update<&aroon_oscillator_update>()
        .batch<&aroon_oscillator_batch>("batch($self, high, low)", HIGH_LOW_DOC, "high and low must be equal length")
        .getter<&AroonOscillatorState::period>("period")
        .getter<&AroonOscillatorState::value>("value")
        .repr_params<&AroonOscillatorState::period>()
        .build();
}

// Vortex and RWI have the same shape. Each takes close as a third batch column, returns a pair per
// update, and returns an (n, 2) array per batch, with the columns in the same order as the tuple.
QX_CLASS(Vortex) {
    return ClassDef<"Vortex", VortexState>("Vortex(period=14)")
        .constructor<&vortex_state_new>()
        .update<&vortex_update>(nullptr, "Returns `(plus, minus)` or `None` during warmup.")
        .batch<&vortex_batch>(
            "batch($self, high, low, close)", "Batch over high/low/close input columns. Returns shape `(n, 2)` for `[plus, minus]`.", "high, low, close must be equal length")
        .getter<&VortexState::period>("period")
        .repr_params<&VortexState::period>()
        .build();
}

QX_CLASS(RWI) {
    return ClassDef<"RWI", RwiState>("RWI(period=14)")
        .constructor<&rwi_state_new>()
        .update<&rwi_update>(nullptr, "Returns `(high, low)` or `None` during warmup.")
        .batch<&rwi_batch>(
            "batch($self, high, low, close)", "Batch over high/low/close input columns. Returns shape `(n, 2)` for `[high, low]`.", "high, low, close must be equal length")
        .getter<&RwiState::period>("period")
        .repr_params<&RwiState::period>()
        .build();
}

// The two periods are read through a single "periods" getter, while repr_params lists ema_period
// and sum_period as separate fields.
QX_CLASS(MassIndex) {
    return ClassDef<"MassIndex", MassIndexState>("MassIndex(ema_period=9, sum_period=25)")
        .constructor<&mass_index_state_new>()
        .update<&mass_index_update>()
        .batch<&mass_index_batch>("batch($self, high, low)", HIGH_LOW_DOC, "high and low must be equal length")
        .getter<&MassIndexState::periods>("periods")
        .getter<&MassIndexState::value>("value")
        .repr_params<&MassIndexState::ema_period, &MassIndexState::sum_period>()
        .build();
}

}  // namespace qx::py
