// Python classes of the patterns over three to five candles: Hikkake,
// GapSideBySideWhite, ThreeLineStrike and Breakaway.
#include "bindings/python/candles/pattern_class.hpp"
#include "indicators/candles/breakaway.hpp"
#include "indicators/candles/multi_candle_patterns.hpp"
#include "indicators/candles/three_line_strike.hpp"

namespace qx::py {

QX_CLASS(Hikkake) { return pattern_class<"Hikkake", HikkakeRule>(); }
QX_CLASS(GapSideBySideWhite) { return pattern_class<"GapSideBySideWhite", GapSideBySideWhiteRule>(); }
QX_CLASS(ThreeLineStrike) { return pattern_class<"ThreeLineStrike", ThreeLineStrikeRule>(); }
QX_CLASS(Breakaway) { return pattern_class<"Breakaway", BreakawayRule>(); }

}  // namespace qx::py
