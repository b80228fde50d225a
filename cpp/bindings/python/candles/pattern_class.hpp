// The Python face shared by the candlestick-pattern classes: update(candle),
// batch(open, high, low, close) over the candle-column loop, reset, is_ready,
// warmup_period, name, and "Name()" as text signature and repr.
//
//     QX_CLASS(Marubozu) { return pattern_class<"Marubozu", MarubozuRule>(); }
//
// A class with parameters starts from pattern_def and adds its own constructor,
// repr and methods.
#pragma once
#include <string>

#include "bindings/python/frame.hpp"
#include "indicators/candles/pattern_frame.hpp"

namespace qx::py {

template <FixedString Cls, class Rule>
using PatternDef = ClassDef<Cls, PatternState<Rule>>;

// update and batch over pattern_step; `signature` is the constructor's.
template <FixedString Cls, class Rule>
PatternDef<Cls, Rule> pattern_def(const char* signature) {
    PatternDef<Cls, Rule> d(signature);
    d.template update<&pattern_step<Rule>>();
    d.template batch<&pattern_batch<Rule>>("batch($self, open, high, low, close)", "",
                                           ColumnSet<Columns::OpenHighLowClose>::equal_length);
    return d;
}

// A class without parameters: "Name()" as its signature and its repr.
template <FixedString Cls, class Rule>
PyObject* pattern_class() {
    const std::string signature = std::string(Cls.c_str()) + "()";
    return pattern_def<Cls, Rule>(signature.c_str())
        .template constructor<&pattern_state_new<Rule>>()
        .template repr_params<>()
        .build();
}

}  // namespace qx::py
