// Three-line strike: three candles stepping the same way, each opening inside
// the body before it, then a fourth candle of the other colour that opens
// beyond the third close and closes beyond the first open. The code carries
// the sign of the three candles, not of the strike: three rising candles
// struck down give +1.0.
#pragma once
#include <cstddef>
#include <optional>

#include "indicators/candles/pattern_frame.hpp"

namespace qx {

struct ThreeLineStrikeRule {
    static constexpr std::size_t candles = 4;
    double operator()(const Candle& c1, const Candle& c2, const Candle& c3, const Candle& c4) const {
        const bool bullish = (c1.close > c1.open) & (c2.close > c2.open) & (c3.close > c3.open) &
                             (c2.close > c1.close) & (c3.close > c2.close) & (c1.open <= c2.open) &
                             (c2.open <= c1.close) & (c2.open <= c3.open) & (c3.open <= c2.close) &
                             (c4.open > c4.close) & (c4.open > c3.close) & (c4.close < c1.open);
        const bool bearish = (c1.open > c1.close) & (c2.open > c2.close) & (c3.open > c3.close) &
                             (c1.close > c2.close) & (c2.close > c3.close) & (c1.close <= c2.open) &
                             (c2.open <= c1.open) & (c2.close <= c3.open) & (c3.open <= c2.open) &
                             (c4.close > c4.open) & (c4.open < c3.close) & (c4.close > c1.open);
        return signal(bullish, bearish);
    }
};

using ThreeLineStrikeState = PatternState<ThreeLineStrikeRule>;

// Stores the candle as the youngest of the three held ones and judges the four
// once three were held before it; nothing while the window fills.
inline std::optional<double> three_line_strike_step(ThreeLineStrikeState& s, const Candle& c) {
    return pattern_step(s, c);
}

}  // namespace qx
