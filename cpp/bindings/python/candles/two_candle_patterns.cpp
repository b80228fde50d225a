// Python classes of the two-candle patterns Tweezer, PiercingDarkCloud,
// DojiStar, Counterattack, HomingPigeon and OnNeck.
#include "bindings/python/candles/pattern_class.hpp"
#include "indicators/candles/two_candle_patterns.hpp"

namespace qx::py {

QX_CLASS(Tweezer) { return pattern_class<"Tweezer", TweezerRule>(); }
QX_CLASS(PiercingDarkCloud) { return pattern_class<"PiercingDarkCloud", PiercingDarkCloudRule>(); }
QX_CLASS(DojiStar) { return pattern_class<"DojiStar", DojiStarRule>(); }
QX_CLASS(Counterattack) { return pattern_class<"Counterattack", CounterattackRule>(); }
QX_CLASS(HomingPigeon) { return pattern_class<"HomingPigeon", HomingPigeonRule>(); }
QX_CLASS(OnNeck) { return pattern_class<"OnNeck", OnNeckRule>(); }

}  // namespace qx::py
