// Candle features: one ratio per candle, for use as model inputs beside the
// pattern codes. One-candle classes of the pattern frame whose value is the
// ratio itself. A divisor that is exactly zero (either sign) gives +0.0; any
// other divisor is used as it is, negative prices included.
#pragma once
#include <cstddef>

#include "indicators/candles/pattern_frame.hpp"

namespace qx {

// (numerator / divisor), or +0.0 when the divisor is zero.
inline double ratio_or_zero(double numerator, double divisor) {
    return divisor == 0.0 ? 0.0 : numerator / divisor;
}

// The return from open to close.
struct CloseVsOpenRule {
    static constexpr std::size_t candles = 1;
    double operator()(const Candle& c) const { return ratio_or_zero(c.close - c.open, c.open); }
};

// The range relative to the close.
struct HighLowRangeRule {
    static constexpr std::size_t candles = 1;
    double operator()(const Candle& c) const { return ratio_or_zero(c.high - c.low, c.close); }
};

// The share of the range the body covers, between 0 and 1.
struct BodySizePctRule {
    static constexpr std::size_t candles = 1;
    double operator()(const Candle& c) const { return ratio_or_zero(body_size(c), candle_range(c)); }
};

// Upper wick minus lower wick, relative to the range: between -1 and +1,
// positive when the upper wick is the longer one.
struct WickRatioRule {
    static constexpr std::size_t candles = 1;
    double operator()(const Candle& c) const {
        return ratio_or_zero(upper_shadow(c) - lower_shadow(c), candle_range(c));
    }
};

}  // namespace qx
