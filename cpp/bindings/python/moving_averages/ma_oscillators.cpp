// Python classes of the oscillators built from averages of candle prices:
// the Awesome family, Alligator and Gator, Elder ray and impulse, STC and WaveTrend.
#include "bindings/python/frame.hpp"
#include "indicators/moving_averages/alligator.hpp"
#include "indicators/moving_averages/awesome_oscillator.hpp"
#include "indicators/moving_averages/elder.hpp"
#include "indicators/moving_averages/stc.hpp"
#include "indicators/moving_averages/wave_trend.hpp"

namespace qx::py {
namespace {
// Signature strings for batch: the two-column form serves the Awesome family and Alligator, the
// three-column form serves Gator, Elder ray and WaveTrend.
constexpr const char* HL_BATCH = "batch($self, high, low)";
constexpr const char* HLC_BATCH = "batch($self, high, low, close)";
// These messages are passed as the third batch argument, each paired with the signature of the
// same column count, for inputs whose columns differ in length.
constexpr const char* HL_EQUAL = "high and low must be equal length";
constexpr const char* HLC_EQUAL = "high, low, close must be equal length";
}  // namespace

// The string given to ClassDef is the constructor signature with its defaults. This class binds no
// repr parameters, unlike its siblings below.
QX_CLASS(AwesomeOscillator) {
    return ClassDef<"AwesomeOscillator", AwesomeOscillatorState>("AwesomeOscillator(fast=5, slow=34)")
        .constructor<&awesome_oscillator_state_new>()
        .update<&awesome_oscillator_update>()
        .batch<&awesome_oscillator_batch>(HL_BATCH, "", HL_EQUAL)
        .build();
}

// Takes two-column high and low input like AwesomeOscillator, and its repr lists fast, slow and
// sma_period in that order.
QX_CLASS(AwesomeOscillatorHistogram) {
    return ClassDef<"AwesomeOscillatorHistogram", AwesomeOscillatorHistogramState>(
               "AwesomeOscillatorHistogram(fast=5, slow=34, sma_period=5)")
        .constructor<&awesome_oscillator_histogram_state_new>()
        .update<&awesome_oscillator_histogram_update>()
        .batch<&awesome_oscillator_histogram_batch>(HL_BATCH, "", HL_EQUAL)
        .repr_params<&AwesomeOscillatorHistogramState::fast, &AwesomeOscillatorHistogramState::slow,
                     &AwesomeOscillatorHistogramState::sma_period>()
        .build();
}

// The only Awesome-family class here that sets a batch docstring and exposes its parameters
// through the params getter.
QX_CLASS(AcceleratorOscillator) {
    return ClassDef<"AcceleratorOscillator", AcceleratorOscillatorState>(
               "AcceleratorOscillator(ao_fast=5, ao_slow=34, signal_period=5)")
        .constructor<&accelerator_oscillator_state_new>()
        .update<&accelerator_oscillator_update>()
        .batch<&accelerator_oscillator_batch>(HL_BATCH, "Batch over input columns high, low (both equal length).",
                                              HL_EQUAL)
        .getter<&AcceleratorOscillatorState::params>("params")
        .repr_params<&AcceleratorOscillatorState::ao_fast, &AcceleratorOscillatorState::ao_slow,
                     &AcceleratorOscillatorState::signal_period>()
        .build();
}

// Updates go through the candle form of the alligator update, while batch reads only the high and
// low columns.
QX_CLASS(Alligator) {
    return ClassDef<"Alligator", AlligatorState>("Alligator(jaw=13, teeth=8, lips=5)")
        .constructor<&alligator_state_new>()
        .update<&alligator_update_candle>()
        .batch<&alligator_batch>(HL_BATCH, "", HL_EQUAL)
        .repr_params<&AlligatorState::jaw_period, &AlligatorState::teeth_period, &AlligatorState::lips_period>()
        .build();
}

// Unlike Alligator it needs close as well, and its batch yields two columns per input row, upper
// and lower. No repr parameters are bound.
QX_CLASS(GatorOscillator) {
    return ClassDef<"GatorOscillator", GatorOscillatorState>(
               "GatorOscillator(jaw_period=13, teeth_period=8, lips_period=5)")
        .constructor<&gator_oscillator_state_new>()
        .update<&gator_oscillator_update>()
        .batch<&gator_oscillator_batch>(
            HLC_BATCH, "Batch over high/low/close input columns. Returns shape `(n, 2)` for\n`[upper, lower]`.",
            HLC_EQUAL)
        .build();
}

// Exposes its single period as a getter instead of repr parameters. Batch returns bull power and
// bear power as two columns per row.
QX_CLASS(ElderRay) {
    return ClassDef<"ElderRay", ElderRayState>("ElderRay(period=13)")
        .constructor<&elder_ray_state_new>()
        .update<&elder_ray_update>()
        .batch<&elder_ray_batch>(
            HLC_BATCH,
            "Batch over high/low/close input columns. Returns shape `(n, 2)` for\n`[bull_power, bear_power]`.",
            HLC_EQUAL)
        .getter<&ElderRayState::period>("period")
        .build();
}

// Takes a single series, so batch gets no custom signature or length message. batch_fast is
// enabled with no function argument.
QX_CLASS(ElderImpulse) {
    return ClassDef<"ElderImpulse", ElderImpulseState>(
               "ElderImpulse(ema_period=13, macd_fast=12, macd_slow=26, macd_signal=9)")
        .constructor<&elder_impulse_state_new>()
        .update<&elder_impulse_update>()
        .batch<&elder_impulse_batch>()
        .batch_fast()
        .repr_params<&ElderImpulseState::ema_period, &ElderImpulseState::macd_fast, &ElderImpulseState::macd_slow,
                     &ElderImpulseState::macd_signal>()
        .build();
}

// factor is the only parameter in these signatures with a fractional default, and it is listed
// last in the repr, after the three periods.
QX_CLASS(STC) {
    return ClassDef<"STC", StcState>("STC(fast=23, slow=50, schaff_period=10, factor=0.5)")
        .constructor<&stc_state_new>()
        .update<&stc_update>()
        .batch<&stc_batch>()
        .batch_fast()
        .repr_params<&StcState::fast, &StcState::slow, &StcState::schaff_period, &StcState::factor>()
        .build();
}

// Besides the constructor, a static factory named classic also yields an instance. The periods
// getter returns the three periods as one value.
QX_CLASS(WaveTrend) {
    return ClassDef<"WaveTrend", WaveTrendState>("WaveTrend(channel_period=10, average_period=21, signal_period=4)")
        .constructor<&wave_trend_state_new>()
        .update<&wave_trend_update>()
        .batch<&wave_trend_batch>(HLC_BATCH, "", HLC_EQUAL)
        .static_factory<&wave_trend_classic>("classic")
        .getter<&WaveTrendState::periods>("periods")
        .repr_params<&WaveTrendState::channel_period, &WaveTrendState::average_period,
                     &WaveTrendState::signal_period>()
        .build();
}

}  // namespace qx::py
