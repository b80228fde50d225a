// Python classes of the candle features CloseVsOpen, HighLowRange,
// BodySizePct and WickRatio: one-candle classes of the pattern frame whose
// value is a ratio instead of a code.
#include "bindings/python/candles/pattern_class.hpp"
#include "indicators/candles/candle_features.hpp"

namespace qx::py {

QX_CLASS(CloseVsOpen) { return pattern_class<"CloseVsOpen", CloseVsOpenRule>(); }
QX_CLASS(HighLowRange) { return pattern_class<"HighLowRange", HighLowRangeRule>(); }
QX_CLASS(BodySizePct) { return pattern_class<"BodySizePct", BodySizePctRule>(); }
QX_CLASS(WickRatio) { return pattern_class<"WickRatio", WickRatioRule>(); }

}  // namespace qx::py
