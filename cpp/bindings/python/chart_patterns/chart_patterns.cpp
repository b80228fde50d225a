// Python classes of the chart patterns: DoubleTopBottom, TripleTopBottom,
// HeadAndShoulders, Triangle, Wedge, FlagPennant, RectangleRange, CupAndHandle.
#include "bindings/python/chart_patterns/swing_pattern_class.hpp"
#include "indicators/chart_patterns/chart_patterns.hpp"

namespace qx::py {

// All eight are built by swing_pattern_class from their Rule type alone, so they share one Python
// interface and differ only in the rule. Changing swing_pattern_class changes every class listed
// here.
QX_CLASS(DoubleTopBottom) { return swing_pattern_class<"DoubleTopBottom", DoubleTopBottomRule>(); }
QX_CLASS(TripleTopBottom) { return swing_pattern_class<"TripleTopBottom", TripleTopBottomRule>(); }
QX_CLASS(HeadAndShoulders) { return swing_pattern_class<"HeadAndShoulders", HeadAndShouldersRule>(); }
QX_CLASS(Triangle) { return swing_pattern_class<"Triangle", TriangleRule>(); }
QX_CLASS(Wedge) { return swing_pattern_class<"Wedge", WedgeRule>(); }
QX_CLASS(FlagPennant) { return swing_pattern_class<"FlagPennant", FlagPennantRule>(); }
QX_CLASS(RectangleRange) { return swing_pattern_class<"RectangleRange", RectangleRangeRule>(); }
QX_CLASS(CupAndHandle) { return swing_pattern_class<"CupAndHandle", CupAndHandleRule>(); }

}  // namespace qx::py
