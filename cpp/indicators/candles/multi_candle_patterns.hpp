// Three-candle patterns on the break of an inside candle (Hikkake) and on two
// white candles side by side after a gap between bodies (GapSideBySideWhite).
// c1 is the oldest candle, c3 the one just received.
#pragma once
#include <cmath>
#include <cstddef>

#include "indicators/candles/pattern_frame.hpp"

namespace qx {

// c2 strictly inside c1's range, then c3 breaking out of c2: below on both
// ends gives +1.0, above on both ends -1.0. Judged afresh on every candle:
// no pending setup, no confirmation window.
struct HikkakeRule {
    static constexpr std::size_t candles = 3;
    double operator()(const Candle& c1, const Candle& c2, const Candle& c3) const {
        const bool inside = (c1.high > c2.high) & (c2.low > c1.low);
        return signal(inside & (c3.high < c2.high) & (c3.low < c2.low),
                      inside & (c3.high > c2.high) & (c3.low > c2.low));
    }
};

// Two white candles of similar size, the second opening level with the first,
// whose bodies lie wholly above (+1.0) or below (-1.0) the body of c1. Shadows
// may bridge the gap; c1's colour is free.
struct GapSideBySideWhiteRule {
    static constexpr std::size_t candles = 3;
    double operator()(const Candle& c1, const Candle& c2, const Candle& c3) const {
        const bool above = body_bottom(c2) > body_top(c1), below = body_bottom(c1) > body_top(c2);
        const double r2 = candle_range(c2);
        const double b2 = body(c2), b3 = body(c3);
        const bool pair = (r2 > 0.0) & (c2.close > c2.open) & (c3.close > c3.open) &
                          (std::fabs(c3.open - c2.open) <= 0.1 * r2) & (b2 <= 2.0 * b3) & (b3 <= 2.0 * b2);
        return signal(pair & above, pair & below);
    }
};

}  // namespace qx
