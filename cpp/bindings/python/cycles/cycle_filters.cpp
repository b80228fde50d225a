// Python classes of the cycle filters: SuperSmoother, HIGHPASS, RoofingFilter,
// Decycler, DecyclerOscillator, EVENBETTERSINE, BANDPASS and
// EmpiricalModeDecomposition.
#include "bindings/python/frame.hpp"
#include "indicators/cycles/bandpass.hpp"
#include "indicators/cycles/decyclers.hpp"
#include "indicators/cycles/empirical_mode_decomposition.hpp"
#include "indicators/cycles/even_better_sine.hpp"
#include "indicators/cycles/two_pole_filters.hpp"

namespace qx::py {

// SuperSmoother's signature gives period no default, so the argument must be passed. repr_params
// names period alone, so the repr shows that one field while value is only an attribute.
QX_CLASS(SuperSmoother) {
    return ClassDef<"SuperSmoother", SuperSmootherFilter>("SuperSmoother(period)")
        .constructor<&super_smoother_filter_new>()
        .update<&super_smoother_filter_update>()
        .batch<&super_smoother_filter_batch>()
        .batch_fast()
        .getter<&SuperSmootherFilter::period>("period")
        .getter<&SuperSmootherFilter::value>("value")
        .repr_params<&SuperSmootherFilter::period>()
        .build();
}

// The default after period= is text that a parse_default overload reads. Those overloads always
// return true, so the text must stay a plain number. The name given to .name, HighpassFilter,
// differs from the class name HIGHPASS, and only period is exposed, with no value getter.
QX_CLASS(HIGHPASS) {
    return ClassDef<"HIGHPASS", HighpassFilter>("HIGHPASS(period=48)")
        .constructor<&highpass_filter_new>()
        .update<&highpass_filter_update>()
        .batch<&highpass_filter_batch>()
        .batch_fast()
        .getter<&HighpassFilter::period>("period")
        .name<"HighpassFilter">()
        .repr_params<&HighpassFilter::period>()
        .build();
}

// Both periods have defaults, lp_period=10 and hp_period=48. The periods getter hands them back
// together, but repr_params lists lp_period and hp_period one by one, so the repr shows two
// fields.
QX_CLASS(RoofingFilter) {
    // The state type is written qx::RoofingFilter so that it names the type in namespace qx, not
    // whatever RoofingFilter means inside qx::py.
    return ClassDef<"RoofingFilter", qx::RoofingFilter>("RoofingFilter(lp_period=10, hp_period=48)")
        .constructor<&roofing_filter_new>()
        .update<&roofing_filter_class_update>()
        .batch<&roofing_filter_batch>()
        .batch_fast()
        .getter<&qx::RoofingFilter::periods>("periods")
        .repr_params<&qx::RoofingFilter::lp_period, &qx::RoofingFilter::hp_period>()
        .build();
}

// Decycler takes period with no default. Its update goes through decycler_step, and both period
// and the current value are readable.
QX_CLASS(Decycler) {
    return ClassDef<"Decycler", DecyclerState>("Decycler(period)")
        .constructor<&decycler_state_new>()
        .update<&decycler_step>()
        .batch<&decycler_batch>()
        .batch_fast()
        .getter<&DecyclerState::period>("period")
        .getter<&DecyclerState::value>("value")
        .repr_params<&DecyclerState::period>()
        .build();
}

// Neither fast nor slow has a default. The repr lists fast_period then slow_period in the
// signature's order, while the pair is read back through the one periods getter.
QX_CLASS(DecyclerOscillator) {
    return ClassDef<"DecyclerOscillator", DecyclerOscillatorState>("DecyclerOscillator(fast, slow)")
        .constructor<&decycler_oscillator_state_new>()
        .update<&decycler_oscillator_update>()
        .batch<&decycler_oscillator_batch>()
        .batch_fast()
        .getter<&DecyclerOscillatorState::periods>("periods")
        .repr_params<&DecyclerOscillatorState::fast_period, &DecyclerOscillatorState::slow_period>()
        .build();
}

// The defaults hp_period=40 and ssf_length=10 are signature text. params returns both together,
// value the current output, and the repr shows the two fields separately.
QX_CLASS(EVENBETTERSINE) {
    return ClassDef<"EVENBETTERSINE", EvenBetterSineState>("EVENBETTERSINE(hp_period=40, ssf_length=10)")
        .constructor<&even_better_sine_state_new>()
        .update<&even_better_sine_update>()
        .batch<&even_better_sine_batch>()
        .batch_fast()
        .getter<&EvenBetterSineState::params>("params")
        .getter<&EvenBetterSineState::value>("value")
        .name<"EvenBetterSinewave">()
        .repr_params<&EvenBetterSineState::hp_period, &EvenBetterSineState::ssf_length>()
        .build();
}

// A default such as bandwidth=0.3 keeps its fraction only if the parameter is a double, whose
// parse_default reads it with strtod. The integer overloads stop at the point and would give 0.
QX_CLASS(BANDPASS) {
    return ClassDef<"BANDPASS", BandpassState>("BANDPASS(period=20, bandwidth=0.3)")
        .constructor<&bandpass_state_new>()
        .update<&bandpass_update>()
        .batch<&bandpass_batch>()
        .batch_fast()
        .getter<&BandpassState::value>("value")
        .getter<&BandpassState::params>("params")
        .name<"BandpassFilter">()
        .repr_params<&BandpassState::period, &BandpassState::bandwidth>()
        .build();
}

// upper and lower are exposed as getters beside period and fraction, but repr_params names only
// period and fraction. fraction=0.1 follows the same strtod rule as a double default.
QX_CLASS(EmpiricalModeDecomposition) {
    return ClassDef<"EmpiricalModeDecomposition", EmdState>("EmpiricalModeDecomposition(period=20, fraction=0.1)")
        .constructor<&emd_state_new>()
        .update<&emd_update>()
        .batch<&emd_batch>()
        .batch_fast()
        .getter<&EmdState::period>("period")
        .getter<&EmdState::fraction>("fraction")
        .getter<&EmdState::upper>("upper")
        .getter<&EmdState::lower>("lower")
        .repr_params<&EmdState::period, &EmdState::fraction>()
        .build();
}

}  // namespace qx::py
