// Breakaway: a gap between the bodies of the first two candles, two more
// candles drifting further the same way with strictly falling (rising) highs
// and lows, and a fifth candle of the other colour that closes back inside the
// gap. The third candle's colour is free.
#pragma once
#include <cstddef>
#include <optional>

#include "indicators/candles/pattern_frame.hpp"

namespace qx {

struct BreakawayRule {
    static constexpr std::size_t candles = 5;
    double operator()(const Candle& c1, const Candle& c2, const Candle& c3, const Candle& c4,
                      const Candle& c5) const {
        const bool bullish = (c1.open > c1.close) & (c2.open > c2.close) & (c4.open > c4.close) &
                             (c2.open < c1.close) & (c2.high > c3.high) & (c3.high > c4.high) &
                             (c2.low > c3.low) & (c3.low > c4.low) & (c5.close > c5.open) &
                             (c2.open < c5.close) & (c5.close < c1.close);
        const bool bearish = (c1.close > c1.open) & (c2.close > c2.open) & (c4.close > c4.open) &
                             (c2.open > c1.close) & (c2.high < c3.high) & (c3.high < c4.high) &
                             (c2.low < c3.low) & (c3.low < c4.low) & (c5.open > c5.close) &
                             (c1.close < c5.close) & (c5.close < c2.open);
        return signal(bullish, bearish);
    }
};

using BreakawayState = PatternState<BreakawayRule>;

// Stores the candle as the youngest of the four held ones and judges the five
// once four were held before it; nothing while the window fills.
inline std::optional<double> breakaway_step(BreakawayState& s, const Candle& c) { return pattern_step(s, c); }

}  // namespace qx
