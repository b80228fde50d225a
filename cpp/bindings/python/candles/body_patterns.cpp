// Python classes of the two-candle body patterns Engulfing, Harami and
// HaramiCross.
#include "bindings/python/candles/pattern_class.hpp"
#include "indicators/candles/body_patterns.hpp"

namespace qx::py {

QX_CLASS(Engulfing) { return pattern_class<"Engulfing", EngulfingRule>(); }
QX_CLASS(Harami) { return pattern_class<"Harami", HaramiRule>(); }
QX_CLASS(HaramiCross) { return pattern_class<"HaramiCross", HaramiCrossRule>(); }

}  // namespace qx::py
