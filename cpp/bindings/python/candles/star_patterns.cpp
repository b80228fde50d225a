// Python classes of the star reversals MorningEveningStar, MorningDojiStar and
// EveningDojiStar.
#include "bindings/python/candles/pattern_class.hpp"
#include "indicators/candles/star_patterns.hpp"

namespace qx::py {

QX_CLASS(MorningEveningStar) { return pattern_class<"MorningEveningStar", MorningEveningStarRule>(); }
QX_CLASS(MorningDojiStar) { return pattern_class<"MorningDojiStar", MorningDojiStarRule>(); }
QX_CLASS(EveningDojiStar) { return pattern_class<"EveningDojiStar", EveningDojiStarRule>(); }

}  // namespace qx::py
