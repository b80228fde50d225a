/*
 * Builds the four ATR-based stop states and runs their per-candle updates over high, low and close
 * columns. Each constructor checks its float parameters before atr_state_new checks the period, so
 * a bad multiplier is reported even when the period is also bad. A failing atr_state_new passes
 * its error through unchanged. Each batch hands its state's update function to hlc_stop_batch as a
 * template argument, so batch and streaming use one rule per stop.
 */
#include "indicators/trend/atr_trailing_stops.hpp"

#include "core/period.hpp"
#include "indicators/trend/stop_batch.hpp"

namespace qx {

Result<AtrTrailingStopState> atr_trailing_stop_state_new(std::uint64_t atr_period, double multiplier) {
    // check_multiplier yields an error only on failure, and that error is returned before any ATR
    // state is built.
    if (auto e = check_multiplier(multiplier)) return *e;
    Result<AtrState> atr = atr_state_new(atr_period);
    if (!atr) return atr.error();
    AtrTrailingStopState s;
    // The ATR state is moved out of the Result. prev_close and prev_stop stay empty, so the first
    // candle with an ATR value seeds the stop below the close.
    s.atr = std::move(atr).value();
    s.multiplier = multiplier;
    s.atr_period = atr_period;
    return s;
}

Result<VoltyStopState> volty_stop_state_new(std::uint64_t atr_period, double multiplier) {
    if (auto e = check_multiplier(multiplier)) return *e;
    Result<AtrState> atr = atr_state_new(atr_period);
    if (!atr) return atr.error();
    VoltyStopState s;
    s.atr = std::move(atr).value();
    s.atr_period = atr_period;
    s.multiplier = multiplier;
    return s;
}

Result<YoyoExitState> yoyo_exit_state_new(std::uint64_t atr_period, double multiplier) {
    if (auto e = check_multiplier(multiplier)) return *e;
    Result<AtrState> atr = atr_state_new(atr_period);
    if (!atr) return atr.error();
    YoyoExitState s;
    s.atr = std::move(atr).value();
    s.atr_period = atr_period;
    s.multiplier = multiplier;
    return s;
}

// The starting multiple and the per-bar increment both go through the multiplier check, start_mult
// first, so a bad start_mult is reported ahead of a bad increment.
Result<AtrRatchetState> atr_ratchet_state_new(std::uint64_t atr_period, double start_mult, double increment) {
    if (auto e = check_multiplier(start_mult)) return *e;
    if (auto e = check_multiplier(increment)) return *e;
    Result<AtrState> atr = atr_state_new(atr_period);
    if (!atr) return atr.error();
    // direction and stop keep their 0.0 defaults; a direction of 0.0 is what makes
    // atr_ratchet_update seed the stop on its first ATR value.
    AtrRatchetState s;
    s.atr = std::move(atr).value();
    s.atr_period = atr_period;
    s.start_mult = start_mult;
    s.increment = increment;
    return s;
}

Status atr_trailing_stop_batch(AtrTrailingStopState& s, std::span<const double> high, std::span<const double> low,
                               std::span<const double> close, std::span<double> out) {
    return hlc_stop_batch<atr_trailing_stop_update>(s, high, low, close, out);
}

Status volty_stop_batch(VoltyStopState& s, std::span<const double> high, std::span<const double> low,
                        std::span<const double> close, std::span<double> out) {
    return hlc_stop_batch<volty_stop_update>(s, high, low, close, out);
}

Status yoyo_exit_batch(YoyoExitState& s, std::span<const double> high, std::span<const double> low,
                       std::span<const double> close, std::span<double> out) {
    return hlc_stop_batch<yoyo_exit_update>(s, high, low, close, out);
}

Status atr_ratchet_batch(AtrRatchetState& s, std::span<const double> high, std::span<const double> low,
                         std::span<const double> close, Rows<2> out) {
    // The ratchet writes two values a row, (stop, direction), into Rows<2>; the other three stops
    // write one.
    return hlc_stop_batch<atr_ratchet_update>(s, high, low, close, out);
}

}  // namespace qx
