// HikkakeModified (four candles), Tristar and StickSandwich (three candles),
// oldest first, the candle just received last. The tests are combined with &
// and the code picked by signal / code_if (pattern_frame.hpp).
#pragma once
#include <cmath>
#include <cstddef>

#include "indicators/candles/candle_colour.hpp"
#include "indicators/candles/pattern_frame.hpp"

namespace qx {

// Two inside bars in a row, then a candle breaking out of the second with both
// its high and its low; the signal goes against the breakout and needs the
// first inside bar to have closed in the fifth of its range on the breakout's
// side: +1.0 on a break down, -1.0 on a break up. The signal comes on the
// breakout candle or not at all.
struct HikkakeModifiedRule {
    static constexpr std::size_t candles = 4;
    double operator()(const Candle& c1, const Candle& c2, const Candle& c3, const Candle& c4) const {
        const bool inside = (c1.high > c2.high) & (c2.low > c1.low) & (c2.high > c3.high) & (c3.low > c2.low);
        const double band = 0.2 * candle_range(c2);
        const bool down = (c2.close <= c2.low + band) & (c3.high > c4.high) & (c3.low > c4.low);
        const bool up = (c4.high > c3.high) & (c4.low > c3.low) & (c2.close >= c2.high - band);
        return signal(inside & down, inside & up);
    }
};

// Three dojis, the middle one's body gapping away from the first body: -1.0
// when it stands on top (and the third body's top stays below its own), +1.0
// when it lies at the bottom (and the third body's bottom stays above its
// own). The two forms exclude each other, so their order does not matter.
struct TristarRule {
    static constexpr std::size_t candles = 3;
    double operator()(const Candle& c1, const Candle& c2, const Candle& c3) const {
        const bool dojis = is_doji_body(c1) & is_doji_body(c2) & is_doji_body(c3);
        const bool top = (body_bottom(c2) > body_top(c1)) & (body_top(c2) > body_top(c3));
        const bool bottom = (body_bottom(c3) > body_bottom(c2)) & (body_bottom(c1) > body_top(c2));
        return signal(dojis & bottom, dojis & top);
    }
};

// A rising candle trading wholly above the close of the falling candle before
// it, then a falling candle closing within a tenth of the first range of the
// first close.
struct StickSandwichRule {
    static constexpr std::size_t candles = 3;
    double operator()(const Candle& c1, const Candle& c2, const Candle& c3) const {
        return code_if(falling(c1) & rising(c2) & falling(c3) & (c1.close < c2.low) &
                           (std::fabs(c3.close - c1.close) <= 0.1 * candle_range(c1)),
                       1.0);
    }
};

}  // namespace qx
