// Python classes of the Heikin-Ashi transforms and the line-break direction.
#include "bindings/python/frame.hpp"
#include "indicators/bars/heikin_ashi.hpp"
#include "indicators/bars/line_break.hpp"

namespace qx::py {

// update goes through heikin_ashi_update while batch is routed to heikin_ashi_columns. These are
// two separate functions, so a change to the transform must be made in both for update and batch
// to agree.
QX_CLASS(HeikinAshi) {
    return ClassDef<"HeikinAshi", HeikinAshiState>("HeikinAshi()")
        .constructor<&heikin_ashi_state_new>()
        .update<&heikin_ashi_update>(nullptr, "Returns `(ha_open, ha_high, ha_low, ha_close)`.")
        .candle_batch_route<Columns::OpenHighLowClose, &heikin_ashi_columns>(
            "Batch over OHLC input columns. Returns shape `(n, 4)` with columns\n"
            "`[ha_open, ha_high, ha_low, ha_close]`.")
        .repr_params<>()
        .build();
}

// update and batch both use smoothed_heikin_ashi_update, so batch applies the per-candle step over
// OHLC columns. Unlike HeikinAshi, no repr is set here.
QX_CLASS(SmoothedHeikinAshi) {
    return ClassDef<"SmoothedHeikinAshi", SmoothedHeikinAshiState>("SmoothedHeikinAshi(period=5)")
        .constructor<&smoothed_heikin_ashi_state_new>()
        .update<&smoothed_heikin_ashi_update>(nullptr, "Returns `(open, high, low, close)`.")
        .candle_batch<Columns::OpenHighLowClose, &smoothed_heikin_ashi_update>()
        .build();
}

QX_CLASS(HeikinAshiOscillator) {
    return ClassDef<"HeikinAshiOscillator", HeikinAshiOscillatorState>("HeikinAshiOscillator(period=5)")
        .constructor<&heikin_ashi_oscillator_state_new>()
        .update<&heikin_ashi_oscillator_update>()
        .candle_batch<Columns::OpenHighLowClose, &heikin_ashi_oscillator_update>()
        .build();
}

// Reads only high, low and close, with no open column, through line_break_update in both paths.
QX_CLASS(ThreeLineBreak) {
    return ClassDef<"ThreeLineBreak", ThreeLineBreakState>("ThreeLineBreak(lines=3)")
        .constructor<&line_break_state_new>()
        .update<&line_break_update>()
        .candle_batch<Columns::HighLowClose, &line_break_update>()
        .build();
}

}  // namespace qx::py
