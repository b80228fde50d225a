// Reversal formations of three to five candles, each reported in one
// direction: LadderBottom (+1.0), StalledPattern (-1.0), UniqueThreeRiver
// (+1.0) and ConcealingBabySwallow (+1.0). Candle 1 is the oldest, the last
// one the candle just received; every threshold is one product, compared as
// written.
#pragma once
#include <algorithm>
#include <cstddef>

#include "indicators/candles/pattern_frame.hpp"

namespace qx {

// Three falling candles with falling opens and closes, a fourth falling one
// with an upper shadow, then a rising candle opening above the fourth body and
// closing above its high.
struct LadderBottomRule {
    static constexpr std::size_t candles = 5;
    double operator()(const Candle& c1, const Candle& c2, const Candle& c3, const Candle& c4,
                      const Candle& c5) const {
        // A falling fourth candle followed by a fifth that opens above the
        // fourth open, as one comparison (for finite a and b, a - b > 0
        // exactly when a > b).
        const bool gate = std::min(c4.open - c4.close, c5.open - c4.open) > 0.0;
        return code_if(gate & (c1.open > c1.close) & (c2.open > c2.close) & (c3.open > c3.close) & (c1.open > c2.open) &
                           (c2.open > c3.open) & (c1.close > c2.close) & (c2.close > c3.close) &
                           (c4.open > c4.close) & (c4.high > c4.open) & (c5.close > c5.open) &
                           (c5.open > c4.open) & (c5.close > c4.high),
                       1.0);
    }
};

// Two long rising candles and a small rising third one that opens no lower
// than a tenth of the second range below the second close, closes stepping up.
struct StalledPatternRule {
    static constexpr std::size_t candles = 3;
    double operator()(const Candle& c1, const Candle& c2, const Candle& c3) const {
        const double r1 = candle_range(c1), r2 = candle_range(c2), r3 = candle_range(c3);
        return code_if((r1 > 0.0) & (r2 > 0.0) & (r3 > 0.0) & (c1.open < c1.close) & (c2.open < c2.close) &
                           (c3.open < c3.close) & (c1.close < c2.close) & (c2.close < c3.close) &
                           (c1.close - c1.open >= 0.5 * r1) & (c2.close - c2.open >= 0.5 * r2) &
                           (c3.close - c3.open <= 0.3 * r3) & (c3.open >= c2.close - 0.1 * r2),
                       -1.0);
    }
};

// A long falling candle, a falling one with its body inside the first body and
// a lower low, then a small rising candle staying at or below the second close.
struct UniqueThreeRiverRule {
    static constexpr std::size_t candles = 3;
    double operator()(const Candle& c1, const Candle& c2, const Candle& c3) const {
        return code_if((c1.open > c1.close) & (c1.open - c1.close >= 0.5 * candle_range(c1)) &
                           (c2.open > c2.close) & (c2.open <= c1.open) & (c2.close >= c1.close) &
                           (c2.low < c1.low) & (c3.close > c3.open) &
                           (c3.close - c3.open <= 0.3 * candle_range(c3)) & (c3.high <= c2.close),
                       1.0);
    }
};

// A falling candle whose shadows are each at most 0.05 of its range (and
// which has a range).
inline bool falling_without_shadows(const Candle& c) {
    const double r = candle_range(c);
    return (r > 0.0) & (c.open > c.close) & (c.high - c.open <= 0.05 * r) & (c.close - c.low <= 0.05 * r);
}

// Two falling candles without shadows, a falling third one opening below the
// second close but reaching above it, then a falling fourth one opening above
// the third high and closing below the third low.
struct ConcealingBabySwallowRule {
    static constexpr std::size_t candles = 4;
    double operator()(const Candle& c1, const Candle& c2, const Candle& c3, const Candle& c4) const {
        return code_if(falling_without_shadows(c1) & falling_without_shadows(c2) & (c3.close < c3.open) &
                           (c3.open < c2.close) & (c3.high > c2.close) & (c4.close < c4.open) &
                           (c4.open > c3.high) & (c4.close < c3.low),
                       1.0);
    }
};

}  // namespace qx
