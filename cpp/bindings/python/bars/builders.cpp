// Python classes of the bar builders: renko, range, kagi, point-and-figure,
// tick, volume, dollar, imbalance, run and line-break bars.
#include "bindings/python/frame.hpp"
#include "indicators/bars/activity_bars.hpp"
#include "indicators/bars/imbalance_run_bars.hpp"
#include "indicators/bars/kagi_point_figure_bars.hpp"
#include "indicators/bars/line_break.hpp"
#include "indicators/bars/renko_range_bars.hpp"

namespace qx::py {

namespace {
// Shared by RenkoBars, RangeBars and ThreeLineBreakBars, whose output all has the `(open, close,
// direction)` layout, so editing this text changes all three docstrings.
constexpr const char* CLOSE_BATCH_OPEN_CLOSE =
    "Batch over a close column. Returns shape `(k, 3)` of `[open, close, direction]`.";
// Used only by TickBars and VolumeBars. DollarBars has its own text because its bars carry a sixth
// field, dollar.
constexpr const char* OHLCV_UPDATE = "Feed one candle; returns bars completed as `(open, high, low, close, volume)`.";
// Here k counts completed bars, not input rows, and the five columns follow the field order given
// in OHLCV_UPDATE.
constexpr const char* OHLCV_BATCH =
    "Batch over OHLCV columns. Returns shape `(k, 5)` of `[open, high, low, close, volume]`.";
}  // namespace

// builder_update and builder_batch are both built on renko_bars_update, so feeding closes one at a
// time and batching a close column share one brick rule.
QX_CLASS(RenkoBars) {
    // box_size is exposed as an attribute and is the only parameter in the repr.
    return ClassDef<"RenkoBars", RenkoBarsState, Contract::Builder>("RenkoBars(box_size)")
        .constructor<&renko_bars_state_new>()
        .builder_update<Columns::Close, &renko_bars_update>(
            "Feed one close; returns bricks completed on it as `(open, close, direction)`.")
        .builder_batch<Columns::Close, &renko_bars_update>(CLOSE_BATCH_OPEN_CLOSE)
        .getter<&RenkoBarsState::box_size>("box_size")
        .repr_params<&RenkoBarsState::box_size>()
        .build();
}

// Kagi rows are segments `(start, end, direction)` rather than open/close bars, so this class has
// its own batch text instead of CLOSE_BATCH_OPEN_CLOSE.
QX_CLASS(KagiBars) {
    return ClassDef<"KagiBars", KagiBarsState, Contract::Builder>("KagiBars(reversal)")
        .constructor<&kagi_bars_state_new>()
        .builder_update<Columns::Close, &kagi_bars_update>(
            "Feed one close; returns completed segments as `(start, end, direction)`.")
        .builder_batch<Columns::Close, &kagi_bars_update>(
            "Batch over a close column. Returns shape `(k, 3)` of `[start, end, direction]`.")
        .getter<&KagiBarsState::reversal>("reversal")
        .repr_params<&KagiBarsState::reversal>()
        .build();
}

// Its rows begin with direction, `(direction, high, low)`. box_size and reversal are both
// attributes, and the repr shows them in that order.
QX_CLASS(PointAndFigureBars) {
    return ClassDef<"PointAndFigureBars", PointFigureBarsState, Contract::Builder>(
               "PointAndFigureBars(box_size, reversal=3)")
        .constructor<&point_figure_bars_state_new>()
        .builder_update<Columns::Close, &point_figure_bars_update>(
            "Feed one close; returns completed columns as `(direction, high, low)`.")
        .builder_batch<Columns::Close, &point_figure_bars_update>(
            "Batch over a close column. Returns shape `(k, 3)` of `[direction, high, low]`.")
        .getter<&PointFigureBarsState::box_size>("box_size")
        .getter<&PointFigureBarsState::reversal>("reversal")
        .repr_params<&PointFigureBarsState::box_size, &PointFigureBarsState::reversal>()
        .build();
}

// Built the same way as RenkoBars, with range_bars_update in both paths. range is its one
// attribute and repr parameter.
QX_CLASS(RangeBars) {
    return ClassDef<"RangeBars", RangeBarsState, Contract::Builder>("RangeBars(range)")
        .constructor<&range_bars_state_new>()
        .builder_update<Columns::Close, &range_bars_update>(
            "Feed one close; returns bars completed on it as `(open, close, direction)`.")
        .builder_batch<Columns::Close, &range_bars_update>(CLOSE_BATCH_OPEN_CLOSE)
        .getter<&RangeBarsState::range>("range")
        .repr_params<&RangeBarsState::range>()
        .build();
}

// TickBars, VolumeBars and DollarBars read the Columns::OpenHighLowCloseThenVolume set, so batch
// takes OHLCV columns while update takes one candle.
QX_CLASS(TickBars) {
    return ClassDef<"TickBars", TickBarsState, Contract::Builder>("TickBars(ticks)")
        .constructor<&tick_bars_state_new>()
        .builder_update<Columns::OpenHighLowCloseThenVolume, &tick_bars_update>(OHLCV_UPDATE)
        .builder_batch<Columns::OpenHighLowCloseThenVolume, &tick_bars_update>(OHLCV_BATCH)
        .getter<&TickBarsState::ticks>("ticks")
        .repr_params<&TickBarsState::ticks>()
        .build();
}

// Same shape as TickBars, with volume_per_bar as its attribute and repr parameter.
QX_CLASS(VolumeBars) {
    return ClassDef<"VolumeBars", VolumeBarsState, Contract::Builder>("VolumeBars(volume_per_bar)")
        .constructor<&volume_bars_state_new>()
        .builder_update<Columns::OpenHighLowCloseThenVolume, &volume_bars_update>(OHLCV_UPDATE)
        .builder_batch<Columns::OpenHighLowCloseThenVolume, &volume_bars_update>(OHLCV_BATCH)
        .getter<&VolumeBarsState::volume_per_bar>("volume_per_bar")
        .repr_params<&VolumeBarsState::volume_per_bar>()
        .build();
}

// Reads the same OHLCV columns as VolumeBars but emits six fields, the extra one being dollar, so
// batch rows have shape `(k, 6)`.
QX_CLASS(DollarBars) {
    return ClassDef<"DollarBars", DollarBarsState, Contract::Builder>("DollarBars(dollar_per_bar)")
        .constructor<&dollar_bars_state_new>()
        .builder_update<Columns::OpenHighLowCloseThenVolume, &dollar_bars_update>(
            "Feed one candle; returns bars completed as `(open, high, low, close, volume, dollar)`.")
        .builder_batch<Columns::OpenHighLowCloseThenVolume, &dollar_bars_update>(
            "Batch over OHLCV columns. Returns shape `(k, 6)` of `[open, high, low, close, volume, dollar]`.")
        .getter<&DollarBarsState::dollar_per_bar>("dollar_per_bar")
        .repr_params<&DollarBarsState::dollar_per_bar>()
        .build();
}

// ImbalanceBars and RunBars read Columns::OpenHighLowClose, which has no volume column. Each emits
// six fields ending in a direction.
QX_CLASS(ImbalanceBars) {
    return ClassDef<"ImbalanceBars", ImbalanceBarsState, Contract::Builder>("ImbalanceBars(threshold)")
        .constructor<&imbalance_bars_state_new>()
        .builder_update<Columns::OpenHighLowClose, &imbalance_bars_update>(
            "Feed one candle; returns bars completed as `(open, high, low, close, imbalance, direction)`.")
        .builder_batch<Columns::OpenHighLowClose, &imbalance_bars_update>(
            "Batch over OHLC columns. Returns shape `(k, 6)` of `[open, high, low, close, imbalance, direction]`.")
        .getter<&ImbalanceBarsState::threshold>("threshold")
        .repr_params<&ImbalanceBarsState::threshold>()
        .build();
}

// The fifth field is length rather than imbalance. run_length is the attribute and repr parameter.
QX_CLASS(RunBars) {
    return ClassDef<"RunBars", RunBarsState, Contract::Builder>("RunBars(run_length)")
        .constructor<&run_bars_state_new>()
        .builder_update<Columns::OpenHighLowClose, &run_bars_update>(
            "Feed one candle; returns bars completed as `(open, high, low, close, length, direction)`.")
        .builder_batch<Columns::OpenHighLowClose, &run_bars_update>(
            "Batch over OHLC columns. Returns shape `(k, 6)` of `[open, high, low, close, length, direction]`.")
        .getter<&RunBarsState::run_length>("run_length")
        .repr_params<&RunBarsState::run_length>()
        .build();
}

// This builder over closes uses line_break_bars_update. ThreeLineBreak in heikin_ashi.cpp is a
// separate type that uses line_break_update over high, low and close, so a change to one does not
// reach the other.
QX_CLASS(ThreeLineBreakBars) {
    // lines is exposed as an attribute and shown in the repr.
    return ClassDef<"ThreeLineBreakBars", ThreeLineBreakBarsState, Contract::Builder>("ThreeLineBreakBars(lines=3)")
        .constructor<&line_break_bars_state_new>()
        .builder_update<Columns::Close, &line_break_bars_update>(
            "Feed one close; returns bars completed on it as `(open, close, direction)`.")
        .builder_batch<Columns::Close, &line_break_bars_update>(CLOSE_BATCH_OPEN_CLOSE)
        .getter<&ThreeLineBreakBarsState::lines>("lines")
        .repr_params<&ThreeLineBreakBarsState::lines>()
        .build();
}

}  // namespace qx::py
