// Python classes of the ratio patterns: Abcd, Gartley, Butterfly, Bat, Crab,
// Shark, Cypher and ThreeDrives.
#include "bindings/python/chart_patterns/swing_pattern_class.hpp"
#include "indicators/chart_patterns/harmonic_patterns.hpp"

namespace qx::py {

QX_CLASS(Abcd) { return swing_pattern_class<"Abcd", AbcdRule>(); }
QX_CLASS(Gartley) { return swing_pattern_class<"Gartley", GartleyRule>(); }
QX_CLASS(Butterfly) { return swing_pattern_class<"Butterfly", ButterflyRule>(); }
QX_CLASS(Bat) { return swing_pattern_class<"Bat", BatRule>(); }
QX_CLASS(Crab) { return swing_pattern_class<"Crab", CrabRule>(); }
QX_CLASS(Shark) { return swing_pattern_class<"Shark", SharkRule>(); }
QX_CLASS(Cypher) { return swing_pattern_class<"Cypher", CypherRule>(); }
QX_CLASS(ThreeDrives) { return swing_pattern_class<"ThreeDrives", ThreeDrivesRule>(); }

}  // namespace qx::py
