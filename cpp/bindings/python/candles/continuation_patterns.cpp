// Python classes of the continuation patterns: RisingThreeMethods,
// FallingThreeMethods, MatHold, UpsideGapThreeMethods,
// DownsideGapThreeMethods and TasukiGap.
#include "bindings/python/candles/pattern_class.hpp"
#include "indicators/candles/gap_three_methods.hpp"
#include "indicators/candles/three_methods.hpp"

namespace qx::py {

// Every class here takes the parameterless pattern_class form: "Name()" is its text signature and
// repr, and update and batch run pattern_step and pattern_batch for the given Rule.
QX_CLASS(RisingThreeMethods) { return pattern_class<"RisingThreeMethods", RisingThreeMethodsRule>(); }
QX_CLASS(FallingThreeMethods) { return pattern_class<"FallingThreeMethods", FallingThreeMethodsRule>(); }
QX_CLASS(MatHold) { return pattern_class<"MatHold", MatHoldRule>(); }
QX_CLASS(UpsideGapThreeMethods) { return pattern_class<"UpsideGapThreeMethods", UpsideGapThreeMethodsRule>(); }
// Split across lines only for length; it is built the same way as the others.
QX_CLASS(DownsideGapThreeMethods) {
    return pattern_class<"DownsideGapThreeMethods", DownsideGapThreeMethodsRule>();
}
QX_CLASS(TasukiGap) { return pattern_class<"TasukiGap", TasukiGapRule>(); }

}  // namespace qx::py
