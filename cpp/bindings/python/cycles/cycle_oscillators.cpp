// Python classes of the cycle oscillators: REFLEX, TRENDFLEX, UNIVERSALOSC,
// FisherTransform, InverseFisherTransform, EhlersStochastic, CyberneticCycle,
// InstantaneousTrendline and CenterOfGravity.
#include "bindings/python/frame.hpp"
#include "indicators/cycles/cycle_oscillators.hpp"
#include "indicators/cycles/ehlers_stochastic.hpp"
#include "indicators/cycles/fisher_transform.hpp"
#include "indicators/cycles/reflex_trendflex.hpp"

namespace qx::py {

// REFLEX and TRENDFLEX share FlexState and flex_state_new, and only their update and batch
// functions differ. One state layout therefore has to serve both calculations.
QX_CLASS(REFLEX) {
    return ClassDef<"REFLEX", FlexState>("REFLEX(period=20)")
        .constructor<&flex_state_new>()
        .update<&reflex_update>()
        .batch<&reflex_batch>()
        .batch_fast()
        .getter<&FlexState::period>("period")
        .name<"Reflex">()
        .repr_params<&FlexState::period>()
        .build();
}

// This class uses the same state and constructor as REFLEX, fed by trendflex_update and
// trendflex_batch. A change to FlexState or flex_state_new reaches both classes, though each keeps
// its own name text: Reflex or Trendflex.
QX_CLASS(TRENDFLEX) {
    return ClassDef<"TRENDFLEX", FlexState>("TRENDFLEX(period=20)")
        .constructor<&flex_state_new>()
        .update<&trendflex_update>()
        .batch<&trendflex_batch>()
        .batch_fast()
        .getter<&FlexState::period>("period")
        .name<"Trendflex">()
        .repr_params<&FlexState::period>()
        .build();
}

// period defaults to 20 through the signature text. period is the only getter, so the current
// output is not readable as an attribute, and the name text UniversalOscillator differs from the
// class name.
QX_CLASS(UNIVERSALOSC) {
    return ClassDef<"UNIVERSALOSC", UniversalOscillatorState>("UNIVERSALOSC(period=20)")
        .constructor<&universal_oscillator_state_new>()
        .update<&universal_oscillator_update>()
        .batch<&universal_oscillator_batch>()
        .batch_fast()
        .getter<&UniversalOscillatorState::period>("period")
        .name<"UniversalOscillator">()
        .repr_params<&UniversalOscillatorState::period>()
        .build();
}

// period has no default and must be passed. period and value are readable, and the repr shows
// period alone.
QX_CLASS(FisherTransform) {
    return ClassDef<"FisherTransform", FisherTransformState>("FisherTransform(period)")
        .constructor<&fisher_transform_state_new>()
        .update<&fisher_transform_update>()
        .batch<&fisher_transform_batch>()
        .batch_fast()
        .getter<&FisherTransformState::period>("period")
        .getter<&FisherTransformState::value>("value")
        .repr_params<&FisherTransformState::period>()
        .build();
}

// scale=1.0 is the default. For a double parameter, parse_default reads it with strtod, so the
// repr and the default agree on scale alone.
QX_CLASS(InverseFisherTransform) {
    return ClassDef<"InverseFisherTransform", InverseFisherTransformState>("InverseFisherTransform(scale=1.0)")
        .constructor<&inverse_fisher_transform_state_new>()
        .update<&inverse_fisher_transform_update>()
        .batch<&inverse_fisher_transform_batch>()
        .batch_fast()
        .getter<&InverseFisherTransformState::scale>("scale")
        .getter<&InverseFisherTransformState::value>("value")
        .repr_params<&InverseFisherTransformState::scale>()
        .build();
}

// EhlersStochastic has the same shape as FisherTransform: a required period, period and value
// getters, and period alone in the repr.
QX_CLASS(EhlersStochastic) {
    return ClassDef<"EhlersStochastic", EhlersStochasticState>("EhlersStochastic(period)")
        .constructor<&ehlers_stochastic_state_new>()
        .update<&ehlers_stochastic_update>()
        .batch<&ehlers_stochastic_batch>()
        .batch_fast()
        .getter<&EhlersStochasticState::period>("period")
        .getter<&EhlersStochasticState::value>("value")
        .repr_params<&EhlersStochasticState::period>()
        .build();
}

// The period is required. value reads the current output, and the repr names period only.
QX_CLASS(CyberneticCycle) {
    return ClassDef<"CyberneticCycle", CyberneticCycleState>("CyberneticCycle(period)")
        .constructor<&cybernetic_cycle_state_new>()
        .update<&cybernetic_cycle_update>()
        .batch<&cybernetic_cycle_batch>()
        .batch_fast()
        .getter<&CyberneticCycleState::period>("period")
        .getter<&CyberneticCycleState::value>("value")
        .repr_params<&CyberneticCycleState::period>()
        .build();
}

// The period is required. period and value are readable, and period is the one field in the repr.
QX_CLASS(InstantaneousTrendline) {
    return ClassDef<"InstantaneousTrendline", InstantaneousTrendlineState>("InstantaneousTrendline(period)")
        .constructor<&instantaneous_trendline_state_new>()
        .update<&instantaneous_trendline_update>()
        .batch<&instantaneous_trendline_batch>()
        .batch_fast()
        .getter<&InstantaneousTrendlineState::period>("period")
        .getter<&InstantaneousTrendlineState::value>("value")
        .repr_params<&InstantaneousTrendlineState::period>()
        .build();
}

// The period has no default. The repr shows period, and value exposes the latest output.
QX_CLASS(CenterOfGravity) {
    return ClassDef<"CenterOfGravity", CenterOfGravityState>("CenterOfGravity(period)")
        .constructor<&center_of_gravity_state_new>()
        .update<&center_of_gravity_update>()
        .batch<&center_of_gravity_batch>()
        .batch_fast()
        .getter<&CenterOfGravityState::period>("period")
        .getter<&CenterOfGravityState::value>("value")
        .repr_params<&CenterOfGravityState::period>()
        .build();
}

}  // namespace qx::py
