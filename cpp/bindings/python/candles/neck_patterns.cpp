// Python classes of the neck and line patterns InNeck, Thrusting,
// SeparatingLines and MatchingLow.
#include "bindings/python/candles/pattern_class.hpp"
#include "indicators/candles/neck_patterns.hpp"

namespace qx::py {

QX_CLASS(InNeck) { return pattern_class<"InNeck", InNeckRule>(); }
QX_CLASS(Thrusting) { return pattern_class<"Thrusting", ThrustingRule>(); }
QX_CLASS(SeparatingLines) { return pattern_class<"SeparatingLines", SeparatingLinesRule>(); }
QX_CLASS(MatchingLow) { return pattern_class<"MatchingLow", MatchingLowRule>(); }

}  // namespace qx::py
