// Five-candle continuation patterns: a long candle, three small ones that hold
// inside its range, then a long candle going on the first one's way.
// RisingThreeMethods (+1.0 only), FallingThreeMethods (its mirror, -1.0 only)
// and MatHold (+1.0 only). Candle 1 is the oldest, candle 5 the one just
// received; every threshold is one product, compared as written.
#pragma once
#include <algorithm>
#include <cstddef>
#include <optional>

#include "indicators/candles/pattern_frame.hpp"

namespace qx {

// A small body of candle k reaching into the range of candle 1 (touching an
// end is not enough).
inline bool body_reaches_into(const Candle& k, const Candle& first) {
    return (body_top(k) > first.low) & (body_bottom(k) < first.high);
}

struct RisingThreeMethodsRule {
    static constexpr std::size_t candles = 5;
    double operator()(const Candle& c1, const Candle& c2, const Candle& c3, const Candle& c4,
                      const Candle& c5) const {
        const double r1 = candle_range(c1), b1 = body(c1), half = 0.5 * b1;
        const bool small = body_reaches_into(c2, c1) & body_reaches_into(c3, c1) & body_reaches_into(c4, c1) &
                           (c2.open - c2.close > 0.0) & (c3.open - c3.close > 0.0) & (c4.open - c4.close > 0.0) &
                           (c2.open - c2.close <= half) & (c3.open - c3.close <= half) &
                           (c4.open - c4.close <= half);
        const double b5 = c5.close - c5.open;
        return code_if((r1 > 0.0) & (b1 >= 0.5 * r1) & small & (c3.close < c2.close) & (c4.close < c3.close) &
                           (b5 > 0.0) & (c5.close > c1.close) & (c5.open > c4.close) &
                           (b5 >= 0.5 * candle_range(c5)),
                       1.0);
    }
};

struct FallingThreeMethodsRule {
    static constexpr std::size_t candles = 5;
    double operator()(const Candle& c1, const Candle& c2, const Candle& c3, const Candle& c4,
                      const Candle& c5) const {
        const double r1 = candle_range(c1), b1 = c1.open - c1.close, half = 0.5 * b1;
        const bool small = body_reaches_into(c2, c1) & body_reaches_into(c3, c1) & body_reaches_into(c4, c1) &
                           (c2.close - c2.open > 0.0) & (c3.close - c3.open > 0.0) & (c4.close - c4.open > 0.0) &
                           (c2.close - c2.open <= half) & (c3.close - c3.open <= half) &
                           (c4.close - c4.open <= half);
        const double b5 = c5.open - c5.close;
        return code_if((r1 > 0.0) & (b1 >= 0.5 * r1) & small & (c2.close < c3.close) & (c3.close < c4.close) &
                           (b5 > 0.0) & (c5.close < c1.close) & (c5.open < c4.close) &
                           (b5 >= 0.5 * candle_range(c5)),
                       -1.0);
    }
};

// A long white candle, three small candles of any colour whose first body
// gaps above the first close and whose lows stay above a floor inside the
// first body, then a white candle closing above every earlier high.
struct MatHoldRule {
    static constexpr std::size_t candles = 5;
    double penetration = 0.5;  // how far, as a fraction of the first body, the small candles may sink
    double operator()(const Candle& c1, const Candle& c2, const Candle& c3, const Candle& c4,
                      const Candle& c5) const {
        const double r1 = candle_range(c1), b1 = body(c1), half = 0.5 * b1;
        const double low = std::min(std::min(c2.low, c3.low), c4.low);
        const double high = std::max(std::max(std::max(c1.high, c2.high), c3.high), c4.high);
        return code_if((r1 > 0.0) & (b1 >= 0.5 * r1) & (body_size(c2) <= half) & (body_size(c3) <= half) &
                           (body_size(c4) <= half) & (c1.close < body_bottom(c2)) &
                           (low > c1.close - penetration * b1) & (c5.close > high) & (c5.close > c5.open),
                       1.0);
    }
};

using RisingThreeMethodsState = PatternState<RisingThreeMethodsRule>;
using FallingThreeMethodsState = PatternState<FallingThreeMethodsRule>;
using MatHoldState = PatternState<MatHoldRule>;

// Each class's whole step: the window shift and its rule.
inline std::optional<double> rising_three_methods_step(RisingThreeMethodsState& s, const Candle& c) {
    return pattern_step(s, c);
}
inline std::optional<double> falling_three_methods_step(FallingThreeMethodsState& s, const Candle& c) {
    return pattern_step(s, c);
}
inline std::optional<double> mat_hold_step(MatHoldState& s, const Candle& c) { return pattern_step(s, c); }

}  // namespace qx
