// Patterns that judge each candle against the one before it (p, then c):
// Tweezer, PiercingDarkCloud, DojiStar, Counterattack, HomingPigeon, OnNeck.
// The tests are combined with & and the code picked by code_if / signal
// (pattern_frame.hpp): same outcome as testing them one by one, no branches.
#pragma once
#include <cmath>
#include <cstddef>

#include "indicators/candles/pattern_frame.hpp"

namespace qx {

// Equal lows (+1.0), else equal highs (-1.0), within a relative tolerance.
struct TweezerRule {
    static constexpr std::size_t candles = 2;
    double tolerance = 0.001;
    double operator()(const Candle& p, const Candle& c) const {
        return signal(prices_equal(p.low, c.low, tolerance), prices_equal(p.high, c.high, tolerance));
    }
};

// Piercing line (+1.0): a falling candle, then a rising one that opens below
// its low and closes inside its body above the midpoint. Dark cloud cover
// (-1.0) mirrors it.
struct PiercingDarkCloudRule {
    static constexpr std::size_t candles = 2;
    double operator()(const Candle& p, const Candle& c) const {
        const double mid = midpoint(p.open, p.close);
        const bool piercing =
            (c.open < p.low) & (c.close > c.open) & (p.open > p.close) & (c.close < p.open) & (c.close > mid);
        const bool dark_cloud =
            (c.open > p.high) & (c.close < c.open) & (p.close > p.open) & (c.close > p.open) & (c.close < mid);
        return signal(piercing, dark_cloud);
    }
};

// A long candle, then a doji whose body lies beyond the long candle's close.
struct DojiStarRule {
    static constexpr std::size_t candles = 2;
    double operator()(const Candle& p, const Candle& c) const {
        const bool shape = (candle_range(c) > 0.0) & (candle_range(p) > 0.0) & is_long_body(p) &
                           is_doji_body_or_flat(c);
        const double bp = body(p);
        return signal(shape & (bp < 0.0) & (p.close > body_top(c)), shape & (bp > 0.0) & (p.close < body_bottom(c)));
    }
};

// Two long candles of opposite colour closing within `tolerance` of the mean
// of their ranges.
struct CounterattackRule {
    static constexpr std::size_t candles = 2;
    double tolerance = 0.05;
    double operator()(const Candle& p, const Candle& c) const {
        const double limit = (candle_range(c) + candle_range(p)) * (0.5 * tolerance);
        const bool shape = is_long_body(c) & is_long_body(p) & (std::fabs(c.close - p.close) <= limit);
        const double bc = body(c), bp = body(p);
        return signal(shape & (bc > 0.0) & (bp < 0.0), shape & (bc < 0.0) & (bp > 0.0));
    }
};

// Two falling candles, the second's body inside the first's and strictly shorter.
struct HomingPigeonRule {
    static constexpr std::size_t candles = 2;
    double operator()(const Candle& p, const Candle& c) const {
        return code_if((p.open > p.close) & (c.close >= p.close) & (c.open > c.close) & (c.open <= p.open) &
                           (p.open - p.close > c.open - c.close),
                       1.0);
    }
};

// A long falling candle, then a rising one opening below its low and closing
// at that low, within 0.05 of its range on either side.
struct OnNeckRule {
    static constexpr std::size_t candles = 2;
    double operator()(const Candle& p, const Candle& c) const {
        const double r = candle_range(p);
        return code_if((r > 0.0) & (p.open > p.close) & (p.open - p.close >= 0.5 * r) & (c.close > c.open) &
                           (c.open < p.low) & (std::fabs(c.close - p.low) <= 0.05 * r),
                       -1.0);
    }
};

}  // namespace qx
