// Python classes of LongLine and ShortLine: a candle's range against the mean
// range of the five before it.
#include "bindings/python/frame.hpp"
#include "indicators/candles/long_short_lines.hpp"

namespace qx::py {

QX_CLASS(LongLine) {
    return ClassDef<"LongLine", LongLineState>("LongLine()")
        .constructor<&long_line_state_new>()
        .update<&long_line_step>()
        .candle_batch<Columns::OpenHighLowClose, &long_line_step>()
        .repr_params<>()
        .build();
}

QX_CLASS(ShortLine) {
    return ClassDef<"ShortLine", ShortLineState>("ShortLine()")
        .constructor<&short_line_state_new>()
        .update<&short_line_step>()
        .candle_batch<Columns::OpenHighLowClose, &short_line_step>()
        .repr_params<>()
        .build();
}

}  // namespace qx::py
