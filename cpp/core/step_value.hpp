// An update's result on its way out of an out-of-line step: the value and a
// full-width flag, returned in two registers. GCC returns std::optional<double>
// by storing its flag byte and reloading the whole word, a load the processor
// cannot forward from the narrower store; the optional is built only in the
// inline public update, inside the caller.
#pragma once
#include <cstdint>
#include <optional>

namespace qx {

struct StepValue {
    double value;
    std::uint64_t ok;
};

inline StepValue step_value(std::optional<double> v) {
    if (!v) return {0.0, 0};
    return {*v, 1};
}

inline std::optional<double> step_optional(StepValue v) {
    if (!v.ok) return std::nullopt;
    return v.value;
}

}  // namespace qx
