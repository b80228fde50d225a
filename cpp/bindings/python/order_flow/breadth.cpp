// Python classes over breadth cross-sections: update takes one tick as
// per-member sequences, batch one sequence of ticks per argument.
#include "bindings/python/frame.hpp"
#include "indicators/order_flow/breadth_advance_decline.hpp"
#include "indicators/order_flow/breadth_highs_lows.hpp"
#include "indicators/order_flow/breadth_participation.hpp"

namespace qx::py {

namespace {
// Shared by every class built through breadth_class. The extra-flag classes pass longer signatures
// of their own.
constexpr const char* UPDATE = "update($self, change, volume, new_high, new_low)";
constexpr const char* BATCH = "batch($self, change, volume, new_high, new_low)";

// A class over the four member sequences, its state built by `New`.
template <FixedString Cls, auto New, auto Step>
ClassDef<Cls, breadth_state_t<Step>> breadth_class(const char* signature) {
    // The state type comes from breadth_state_t of the step, so New must produce that type. The
    // `.template` keyword is required because the type of def depends on the template parameters.
    ClassDef<Cls, breadth_state_t<Step>> def(signature);
    def.template constructor<New>()
        .template update<&breadth_step_update<Step>>(UPDATE)
        .template batch<&breadth_step_batch<Step>>(BATCH, "", TICKS_EQUAL_COUNT);
    // Returned before build, so each caller can add its own repr parameters and then build.
    return def;
}

// A class that also reads the flag `extra` of every member.
template <FixedString Cls, auto Step, ExtraFlag Extra>
PyObject* breadth_extra_class(const char* signature, const char* update, const char* batch,
                              const char* equal_count) {
    // Unlike breadth_class, this fixes the constructor to breadth_ready_state_new, leaves the repr
    // parameters empty and builds the class here, so callers get the finished object.
    return ClassDef<Cls, breadth_state_t<Step>>(signature)
        .template constructor<&breadth_ready_state_new>()
        .template update<&breadth_extra_update<Step, Extra>>(update)
        .template batch<&breadth_extra_batch<Step, Extra>>(batch, "", equal_count)
        .template repr_params<>()
        .build();
}
}  // namespace

// ---------------------------------------------------------------- advance/decline

QX_CLASS(AdvanceDecline) {
    // AdvanceDecline uses breadth_line_state_new, the same state constructor as AdVolumeLine and
    // CumulativeVolumeIndex.
    return breadth_class<"AdvanceDecline", &breadth_line_state_new, &advance_decline_step>("AdvanceDecline()")
        .repr_params<>()
        .build();
}

QX_CLASS(AdvanceDeclineRatio) {
    return breadth_class<"AdvanceDeclineRatio", &breadth_ready_state_new, &advance_decline_ratio_step>(
               "AdvanceDeclineRatio()")
        .repr_params<>()
        .build();
}

QX_CLASS(AbsoluteBreadthIndex) {
    return breadth_class<"AbsoluteBreadthIndex", &breadth_ready_state_new, &absolute_breadth_index_step>(
               "AbsoluteBreadthIndex()")
        .repr_params<>()
        .build();
}

// Trin builds on breadth_ready_state_new, like most of the classes here that take no parameters.
QX_CLASS(Trin) {
    return breadth_class<"Trin", &breadth_ready_state_new, &trin_step>("Trin()").repr_params<>().build();
}

QX_CLASS(UpDownVolumeRatio) {
    return breadth_class<"UpDownVolumeRatio", &breadth_ready_state_new, &up_down_volume_ratio_step>(
               "UpDownVolumeRatio()")
        .repr_params<>()
        .build();
}

// Each McClellan class brings its own state constructor.
QX_CLASS(McClellanOscillator) {
    return breadth_class<"McClellanOscillator", &mcclellan_oscillator_state_new, &mcclellan_oscillator_step>(
               "McClellanOscillator()")
        .repr_params<>()
        .build();
}

QX_CLASS(McClellanSummationIndex) {
    return breadth_class<"McClellanSummationIndex", &mcclellan_summation_state_new, &mcclellan_summation_step>(
               "McClellanSummationIndex()")
        .repr_params<>()
        .build();
}

// BreadthThrust's state is an EmaState, so its period argument goes to ema_state_new and is the
// one field shown in repr.
QX_CLASS(BreadthThrust) {
    return breadth_class<"BreadthThrust", &ema_state_new, &breadth_thrust_step>("BreadthThrust(period)")
        .repr_params<&EmaState::period>()
        .build();
}

// ---------------------------------------------------------------- new highs and lows

QX_CLASS(NewHighsNewLows) {
    return breadth_class<"NewHighsNewLows", &breadth_ready_state_new, &new_highs_new_lows_step>("NewHighsNewLows()")
        .repr_params<>()
        .build();
}

// HighLowIndex keeps an SmaState, and its period is likewise the only repr field.
QX_CLASS(HighLowIndex) {
    return breadth_class<"HighLowIndex", &sma_state_new, &high_low_index_step>("HighLowIndex(period)")
        .repr_params<&SmaState::period>()
        .build();
}

// ---------------------------------------------------------------- volume lines and participation

QX_CLASS(AdVolumeLine) {
    return breadth_class<"AdVolumeLine", &breadth_line_state_new, &ad_volume_line_step>("AdVolumeLine()")
        .repr_params<>()
        .build();
}

// Binds the same state constructor and step as AdVolumeLine, so the two classes produce the same
// values for the same input.
QX_CLASS(CumulativeVolumeIndex) {
    return breadth_class<"CumulativeVolumeIndex", &breadth_line_state_new, &ad_volume_line_step>(
               "CumulativeVolumeIndex()")
        .repr_params<>()
        .build();
}

QX_CLASS(TickIndex) {
    return breadth_class<"TickIndex", &breadth_ready_state_new, &tick_index_step>("TickIndex()")
        .repr_params<>()
        .build();
}

// Adds the above_ma flag as a fifth argument to update and batch, with its own length message.
QX_CLASS(PercentAboveMa) {
    return breadth_extra_class<"PercentAboveMa", &percent_above_ma_step, ExtraFlag::above_ma>(
        "PercentAboveMa()", "update($self, change, volume, new_high, new_low, above_ma)",
        "batch($self, change, volume, new_high, new_low, above_ma)", ABOVE_MA_EQUAL_COUNT);
}

// Same shape as PercentAboveMa, but it reads the on_buy_signal flag instead.
QX_CLASS(BullishPercentIndex) {
    return breadth_extra_class<"BullishPercentIndex", &bullish_percent_index_step, ExtraFlag::on_buy_signal>(
        "BullishPercentIndex()", "update($self, change, volume, new_high, new_low, on_buy_signal)",
        "batch($self, change, volume, new_high, new_low, on_buy_signal)", BUY_SIGNAL_EQUAL_COUNT);
}

}  // namespace qx::py
