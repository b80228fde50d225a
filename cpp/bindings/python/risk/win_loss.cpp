// Python classes of the win/loss statistics: ProfitFactor, GainLossRatio,
// KellyCriterion, GainToPainRatio, Expectancy and WinRate.
#include "bindings/python/frame.hpp"
#include "indicators/risk/win_loss.hpp"

namespace qx::py {

// ProfitFactor, GainLossRatio and KellyCriterion share WinLossWindowState and
// win_loss_window_state_new, and differ only in the update and batch functions they bind, so a
// change to that state or its constructor reaches all three classes.
QX_CLASS(ProfitFactor) {
    // The period getter and repr_params read the same state field, so the repr shows the value the
    // getter returns; unlike the last three classes, the signature text gives period no value.
    return ClassDef<"ProfitFactor", WinLossWindowState>("ProfitFactor(period)")
        .constructor<&win_loss_window_state_new>()
        .update<&profit_factor_update>()
        .batch<&profit_factor_batch>()
        .batch_fast()
        .getter<&WinLossWindowState::period>("period")
        .repr_params<&WinLossWindowState::period>()
        .build();
}

QX_CLASS(GainLossRatio) {
    // Built on ProfitFactor's state and constructor, with only gain_loss_ratio_update and
    // gain_loss_ratio_batch in their place.
    return ClassDef<"GainLossRatio", WinLossWindowState>("GainLossRatio(period)")
        .constructor<&win_loss_window_state_new>()
        .update<&gain_loss_ratio_update>()
        .batch<&gain_loss_ratio_batch>()
        .batch_fast()
        .getter<&WinLossWindowState::period>("period")
        .repr_params<&WinLossWindowState::period>()
        .build();
}

QX_CLASS(KellyCriterion) {
    // Built on the same state and constructor again, with kelly_criterion_update and
    // kelly_criterion_batch bound.
    return ClassDef<"KellyCriterion", WinLossWindowState>("KellyCriterion(period)")
        .constructor<&win_loss_window_state_new>()
        .update<&kelly_criterion_update>()
        .batch<&kelly_criterion_batch>()
        .batch_fast()
        .getter<&WinLossWindowState::period>("period")
        .repr_params<&WinLossWindowState::period>()
        .build();
}

QX_CLASS(GainToPainRatio) {
    // Built on its own GainToPainRatioState and constructor, so it shares no state with the three
    // window classes; its signature text shows period=12.
    return ClassDef<"GainToPainRatio", GainToPainRatioState>("GainToPainRatio(period=12)")
        .constructor<&gain_to_pain_ratio_state_new>()
        .update<&gain_to_pain_ratio_update>()
        .batch<&gain_to_pain_ratio_batch>()
        .batch_fast()
        .getter<&GainToPainRatioState::period>("period")
        .repr_params<&GainToPainRatioState::period>()
        .build();
}

QX_CLASS(Expectancy) {
    // Built on ExpectancyState and expectancy_state_new; its signature text shows period=20.
    return ClassDef<"Expectancy", ExpectancyState>("Expectancy(period=20)")
        .constructor<&expectancy_state_new>()
        .update<&expectancy_update>()
        .batch<&expectancy_batch>()
        .batch_fast()
        .getter<&ExpectancyState::period>("period")
        .repr_params<&ExpectancyState::period>()
        .build();
}

QX_CLASS(WinRate) {
    // Built on WinRateState and win_rate_state_new; its signature text also shows period=20.
    return ClassDef<"WinRate", WinRateState>("WinRate(period=20)")
        .constructor<&win_rate_state_new>()
        .update<&win_rate_update>()
        .batch<&win_rate_batch>()
        .batch_fast()
        .getter<&WinRateState::period>("period")
        .repr_params<&WinRateState::period>()
        .build();
}

}  // namespace qx::py
