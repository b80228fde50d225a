// Python classes of HikkakeModified, Tristar and StickSandwich.
#include "bindings/python/candles/pattern_class.hpp"
#include "indicators/candles/hikkake_tristar_sandwich.hpp"

namespace qx::py {

QX_CLASS(HikkakeModified) { return pattern_class<"HikkakeModified", HikkakeModifiedRule>(); }
QX_CLASS(Tristar) { return pattern_class<"Tristar", TristarRule>(); }
QX_CLASS(StickSandwich) { return pattern_class<"StickSandwich", StickSandwichRule>(); }

}  // namespace qx::py
