// Python classes of the one-candle shapes Marubozu, SpinningTop, BeltHold,
// DragonflyDoji, GravestoneDoji, LongLeggedDoji, RickshawMan and HighWave.
#include "bindings/python/candles/pattern_class.hpp"
#include "indicators/candles/single_candle_shapes.hpp"

namespace qx::py {

QX_CLASS(Marubozu) { return pattern_class<"Marubozu", MarubozuRule>(); }
QX_CLASS(SpinningTop) { return pattern_class<"SpinningTop", SpinningTopRule>(); }
QX_CLASS(BeltHold) { return pattern_class<"BeltHold", BeltHoldRule>(); }
QX_CLASS(DragonflyDoji) { return pattern_class<"DragonflyDoji", DragonflyDojiRule>(); }
QX_CLASS(GravestoneDoji) { return pattern_class<"GravestoneDoji", GravestoneDojiRule>(); }
QX_CLASS(LongLeggedDoji) { return pattern_class<"LongLeggedDoji", LongLeggedDojiRule>(); }
QX_CLASS(RickshawMan) { return pattern_class<"RickshawMan", RickshawManRule>(); }
QX_CLASS(HighWave) { return pattern_class<"HighWave", HighWaveRule>(); }

}  // namespace qx::py
