// Python classes of the three-candle patterns ThreeSoldiersOrCrows, TwoCrows,
// UpsideGapTwoCrows, ThreeInside, ThreeOutside, IdenticalThreeCrows,
// AbandonedBaby, AdvanceBlock and ThreeStarsInSouth.
#include "bindings/python/candles/pattern_class.hpp"
#include "indicators/candles/three_candle_patterns.hpp"

namespace qx::py {

// All nine use pattern_class, so each batch takes open, high, low and close columns and checks
// them with ColumnSet<Columns::OpenHighLowClose>::equal_length before running pattern_batch.
QX_CLASS(ThreeSoldiersOrCrows) { return pattern_class<"ThreeSoldiersOrCrows", ThreeSoldiersOrCrowsRule>(); }
QX_CLASS(TwoCrows) { return pattern_class<"TwoCrows", TwoCrowsRule>(); }
QX_CLASS(UpsideGapTwoCrows) { return pattern_class<"UpsideGapTwoCrows", UpsideGapTwoCrowsRule>(); }
QX_CLASS(ThreeInside) { return pattern_class<"ThreeInside", ThreeInsideRule>(); }
QX_CLASS(ThreeOutside) { return pattern_class<"ThreeOutside", ThreeOutsideRule>(); }
QX_CLASS(IdenticalThreeCrows) { return pattern_class<"IdenticalThreeCrows", IdenticalThreeCrowsRule>(); }
// Each Rule type holds the whole pattern test, and the binding adds no condition of its own.
// Changes in behaviour belong with the rules in three_candle_patterns.hpp.
QX_CLASS(AbandonedBaby) { return pattern_class<"AbandonedBaby", AbandonedBabyRule>(); }
QX_CLASS(AdvanceBlock) { return pattern_class<"AdvanceBlock", AdvanceBlockRule>(); }
QX_CLASS(ThreeStarsInSouth) { return pattern_class<"ThreeStarsInSouth", ThreeStarsInSouthRule>(); }

}  // namespace qx::py
