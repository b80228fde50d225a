// Floor pivots: classic, Camarilla, Fibonacci, Woodie and the central pivot
// range, each a fixed ladder of levels from one candle's high, low and close.
// Evaluated in the order the parentheses show, each operation rounded on its
// own; divisions by 3, 12 and 6 are true divisions.
#pragma once
#include <array>
#include <optional>

#include "core/candle.hpp"
#include "core/numeric.hpp"
#include "indicators/demark/pivot_state.hpp"

namespace qx {

inline double floor_pivot(const Candle& c) { return ((c.high + c.low) + c.close) / 3.0; }

// (pp, r1, r2, r3, s1, s2, s3)
[[gnu::always_inline]] inline std::optional<std::array<double, 7>> classic_pivots_step(PivotState& s, const Candle& c) {
    s.ready = true;
    const double h = c.high, l = c.low;
    const double pp = floor_pivot(c);
    return std::array<double, 7>{pp,
                                 (pp + pp) - l,
                                 (h - l) + pp,
                                 ((pp - l) + (pp - l)) + h,
                                 (pp + pp) - h,
                                 pp - (h - l),
                                 l - ((h - pp) + (h - pp))};
}

// (pp, r1, r2, r3, r4, s1, s2, s3, s4)
[[gnu::always_inline]] inline std::optional<std::array<double, 9>> camarilla_step(PivotState& s, const Candle& c) {
    s.ready = true;
    const double cl = c.close;
    const double r = (c.high - c.low) * 1.1;
    return std::array<double, 9>{floor_pivot(c),  cl + r / 12.0,  cl + r / 6.0,   cl + r * 0.25, cl + r * 0.5,
                                 cl - r / 12.0,   cl - r / 6.0,   cl - r * 0.25,  cl - r * 0.5};
}

// (pp, r1, r2, r3, s1, s2, s3)
[[gnu::always_inline]] inline std::optional<std::array<double, 7>> fibonacci_pivots_step(PivotState& s, const Candle& c) {
    s.ready = true;
    const double pp = floor_pivot(c);
    const double d = c.high - c.low;
    return std::array<double, 7>{pp,           0.382 * d + pp, 0.618 * d + pp, d + pp,
                                 pp - 0.382 * d, pp - 0.618 * d, pp - d};
}

// (pp, r1, r2, s1, s2)
[[gnu::always_inline]] inline std::optional<std::array<double, 5>> woodie_pivots_step(PivotState& s, const Candle& c) {
    s.ready = true;
    const double h = c.high, l = c.low;
    const double pp = ((c.close + c.close) + (h + l)) * 0.25;
    return std::array<double, 5>{pp, (pp + pp) - l, (h - l) + pp, (pp + pp) - h, pp - (h - l)};
}

// (pivot, tc, bc): tc is never below bc.
[[gnu::always_inline]] inline std::optional<std::array<double, 3>> central_pivot_range_step(PivotState& s, const Candle& c) {
    s.ready = true;
    const double pivot = floor_pivot(c);
    const double m = safe_midpoint(c.high, c.low);
    const double t = (pivot + pivot) - m;
    return std::array<double, 3>{pivot, t > m ? t : m, t < m ? t : m};
}

}  // namespace qx
