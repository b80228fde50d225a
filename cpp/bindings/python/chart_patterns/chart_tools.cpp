// Python classes of the chart tools with windows of their own: WilliamsFractals,
// ZigZag, MurreyMathLines, AndrewsPitchfork, VolumeWeightedSr, PivotReversal
// and NewPriceLines. None has a repr of its own.
#include "bindings/python/frame.hpp"
#include "indicators/chart_patterns/andrews_pitchfork.hpp"
#include "indicators/chart_patterns/murrey_math.hpp"
#include "indicators/chart_patterns/new_price_lines.hpp"
#include "indicators/chart_patterns/pivot_reversal.hpp"
#include "indicators/chart_patterns/volume_weighted_sr.hpp"
#include "indicators/chart_patterns/williams_fractals.hpp"
#include "indicators/chart_patterns/zigzag.hpp"

namespace qx::py {

// update and batch use different functions. williams_fractals_update returns a nested optional
// tuple, while batch is routed to williams_fractals_batch, which per its docstring gives NaN where
// update gives None. The two must be kept in agreement.
QX_CLASS(WilliamsFractals) {
    return ClassDef<"WilliamsFractals", WilliamsFractalsState>("WilliamsFractals()")
        .constructor<&williams_fractals_state_new>()
        .update<&williams_fractals_update>(
            nullptr,
            "Returns `(up, down)` where each component is either the fractal price\n"
            "or `None` if no fractal was confirmed at the centre of the current\n"
            "5-bar window. The outer `None` is returned during warmup (first 4 bars).")
        .candle_batch_route<Columns::HighLow, &williams_fractals_batch>(
            "Batch over input columns high, low. Returns shape `(n, 2)` for\n"
            "`[up_fractal, down_fractal]`. Values are NaN both during warmup and on\n"
            "bars where no fractal was confirmed.")
        .build();
}

// batch reuses zigzag_update over high and low, so a bar that gives None in update gives NaN in
// batch. threshold is exposed, but unlike the bar builders no repr is set.
QX_CLASS(ZigZag) {
    return ClassDef<"ZigZag", ZigZagState>("ZigZag(threshold=0.05)")
        .constructor<&zigzag_state_new>()
        .update<&zigzag_update>(nullptr,
                                "Returns `(swing, direction)` if a swing was confirmed on this bar,\nelse `None`.")
        .candle_batch<Columns::HighLow, &zigzag_update>(
            "Batch over input columns high, low. Returns shape `(n, 2)` for\n"
            "`[swing_price, direction]`. NaN on bars without a confirmed swing.")
        .getter<&ZigZagState::threshold>("threshold")
        .build();
}

// The update tuple has nine levels, from mm8_8 down to mm0_8. Batch over high and low reuses the
// same update function, so its columns come in the same order.
QX_CLASS(MurreyMathLines) {
    return ClassDef<"MurreyMathLines", MurreyMathLinesState>("MurreyMathLines(period=64)")
        .constructor<&murrey_math_lines_state_new>()
        .update<&murrey_math_lines_update>(
            nullptr, "Returns `(mm8_8, mm7_8, mm6_8, mm5_8, mm4_8, mm3_8, mm2_8, mm1_8, mm0_8)`.")
        .candle_batch<Columns::HighLow, &murrey_math_lines_update>()
        .build();
}

// Takes only strength, reads high and low, and update and batch share andrews_pitchfork_update.
QX_CLASS(AndrewsPitchfork) {
    return ClassDef<"AndrewsPitchfork", AndrewsPitchforkState>("AndrewsPitchfork(strength=2)")
        .constructor<&andrews_pitchfork_state_new>()
        .update<&andrews_pitchfork_update>(nullptr, "Returns `(median, upper, lower)`.")
        .candle_batch<Columns::HighLow, &andrews_pitchfork_update>()
        .build();
}

// The only tool in this file that reads volume, through Columns::HighLowVolume, in both update and
// batch.
QX_CLASS(VolumeWeightedSr) {
    return ClassDef<"VolumeWeightedSr", VolumeWeightedSrState>("VolumeWeightedSr(period=20)")
        .constructor<&volume_weighted_sr_state_new>()
        .update<&volume_weighted_sr_update>(nullptr, "Returns `(support, resistance)`.")
        .candle_batch<Columns::HighLowVolume, &volume_weighted_sr_update>()
        .build();
}

// The batch text is set here to state that its three columns must be one-dimensional and of equal
// length.
QX_CLASS(PivotReversal) {
    return ClassDef<"PivotReversal", PivotReversalState>("PivotReversal(left=2, right=2)")
        .constructor<&pivot_reversal_state_new>()
        .update<&pivot_reversal_update>()
        .candle_batch<Columns::HighLowClose, &pivot_reversal_update>(
            "Batch over input columns: high, low, close (all 1-D, equal length).")
        .build();
}

// Reads high, low and close like PivotReversal, with count as its one constructor argument.
QX_CLASS(NewPriceLines) {
    return ClassDef<"NewPriceLines", NewPriceLinesState>("NewPriceLines(count=5)")
        .constructor<&new_price_lines_state_new>()
        .update<&new_price_lines_update>()
        .candle_batch<Columns::HighLowClose, &new_price_lines_update>()
        .build();
}

}  // namespace qx::py
