// Patterns that judge each candle against the one before it (p, then c):
// Tweezer, PiercingDarkCloud, DojiStar, Counterattack, HomingPigeon, OnNeck.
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
        if (prices_equal(p.low, c.low, tolerance)) return 1.0;
        if (prices_equal(p.high, c.high, tolerance)) return -1.0;
        return 0.0;
    }
};

// Piercing line (+1.0): a falling candle, then a rising one that opens below
// its low and closes inside its body above the midpoint. Dark cloud cover
// (-1.0) mirrors it.
struct PiercingDarkCloudRule {
    static constexpr std::size_t candles = 2;
    double operator()(const Candle& p, const Candle& c) const {
        const double mid = midpoint(p.open, p.close);
        if (c.open < p.low && c.close > c.open && p.open > p.close && c.close < p.open && c.close > mid) return 1.0;
        if (c.open > p.high && c.close < c.open && p.close > p.open && c.close > p.open && c.close < mid) return -1.0;
        return 0.0;
    }
};

// A long candle, then a doji whose body lies beyond the long candle's close.
struct DojiStarRule {
    static constexpr std::size_t candles = 2;
    double operator()(const Candle& p, const Candle& c) const {
        if (candle_range(c) <= 0.0 || candle_range(p) <= 0.0) return 0.0;
        if (!is_long_body(p) || !is_doji_body_or_flat(c)) return 0.0;
        const double bp = body(p);
        if (bp < 0.0 && p.close > body_top(c)) return 1.0;
        if (bp > 0.0 && p.close < body_bottom(c)) return -1.0;
        return 0.0;
    }
};

// Two long candles of opposite colour closing within `tolerance` of the mean
// of their ranges.
struct CounterattackRule {
    static constexpr std::size_t candles = 2;
    double tolerance = 0.05;
    double operator()(const Candle& p, const Candle& c) const {
        if (!is_long_body(c) || !is_long_body(p)) return 0.0;
        const double limit = (candle_range(c) + candle_range(p)) * (0.5 * tolerance);
        if (std::fabs(c.close - p.close) > limit) return 0.0;
        const double bc = body(c), bp = body(p);
        if (bc > 0.0 && bp < 0.0) return 1.0;
        if (bc < 0.0 && bp > 0.0) return -1.0;
        return 0.0;
    }
};

// Two falling candles, the second's body inside the first's and strictly shorter.
struct HomingPigeonRule {
    static constexpr std::size_t candles = 2;
    double operator()(const Candle& p, const Candle& c) const {
        return p.open > p.close && c.close >= p.close && c.open > c.close && c.open <= p.open &&
                       p.open - p.close > c.open - c.close
                   ? 1.0
                   : 0.0;
    }
};

// A long falling candle, then a rising one opening below its low and closing
// at that low, within 0.05 of its range on either side.
struct OnNeckRule {
    static constexpr std::size_t candles = 2;
    double operator()(const Candle& p, const Candle& c) const {
        const double r = candle_range(p);
        return r > 0.0 && p.open > p.close && p.open - p.close >= 0.5 * r && c.close > c.open && c.open < p.low &&
                       std::fabs(c.close - p.low) <= 0.05 * r
                   ? -1.0
                   : 0.0;
    }
};

}  // namespace qx
