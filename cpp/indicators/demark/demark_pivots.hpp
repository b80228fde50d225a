// DeMark pivots and the TD range projection: levels for the next bar from the
// DeMark X value, a sum of high, low and close weighted by whether the bar
// closed above, below or at its open. Each operation rounds on its own.
#pragma once
#include <array>
#include <optional>

#include "core/candle.hpp"
#include "indicators/demark/pivot_state.hpp"

namespace qx {

inline double demark_x(const Candle& c) {
    if (c.close < c.open) return c.close + ((c.low + c.low) + c.high);
    if (c.close > c.open) return c.close + ((c.high + c.high) + c.low);
    return (c.close + c.close) + (c.high + c.low);
}

// (pp, r1, s1)
[[gnu::always_inline]] inline std::optional<std::array<double, 3>> demark_pivots_step(PivotState& s, const Candle& c) {
    s.ready = true;
    const double x = demark_x(c);
    return std::array<double, 3>{x * 0.25, x * 0.5 - c.low, x * 0.5 - c.high};
}

// (projected_high, projected_low): the r1 and s1 of the same candle.
[[gnu::always_inline]] inline std::optional<std::array<double, 2>> td_range_projection_step(PivotState& s, const Candle& c) {
    s.ready = true;
    const double half = demark_x(c) * 0.5;
    return std::array<double, 2>{half - c.low, half - c.high};
}

}  // namespace qx
