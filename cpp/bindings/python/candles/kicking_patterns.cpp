// Python classes of the kicking pairs Kicking and KickingByLength.
#include "bindings/python/candles/pattern_class.hpp"
#include "indicators/candles/kicking_patterns.hpp"

namespace qx::py {

QX_CLASS(Kicking) { return pattern_class<"Kicking", KickingRule>(); }
QX_CLASS(KickingByLength) { return pattern_class<"KickingByLength", KickingByLengthRule>(); }

}  // namespace qx::py
