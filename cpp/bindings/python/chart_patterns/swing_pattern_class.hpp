// The Python face shared by the swing-pattern classes: "Name()" as text
// signature and repr, update(candle), batch(open, high, low, close) over the
// candle-column loop, reset, is_ready, warmup_period and name.
//
//     QX_CLASS(Gartley) { return swing_pattern_class<"Gartley", GartleyRule>(); }
#pragma once
#include <string>

#include "bindings/python/frame.hpp"
#include "indicators/chart_patterns/swing_pattern.hpp"

namespace qx::py {

template <FixedString Cls, class Rule>
PyObject* swing_pattern_class() {
    const std::string signature = std::string(Cls.c_str()) + "()";
    return ClassDef<Cls, SwingPatternState<Rule>>(signature.c_str())
        .template constructor<&swing_pattern_state_new<Rule>>()
        .template update<&swing_pattern_step<Rule>>()
        .template candle_batch<Columns::OpenHighLowClose, &swing_pattern_step<Rule>>()
        .template repr_params<>()
        .build();
}

}  // namespace qx::py
