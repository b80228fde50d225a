// Two-candle patterns that place the current candle's open and close against
// the previous candle's body and range (p, then c): InNeck, Thrusting,
// SeparatingLines and MatchingLow. Each threshold is one product, compared
// as stated; no tolerance, no fused multiply-add.
#pragma once
#include <cmath>
#include <cstddef>

#include "indicators/candles/candle_colour.hpp"
#include "indicators/candles/pattern_frame.hpp"

namespace qx {

// A long falling candle (body at least half its range) followed by a rising
// one that opens below its low.
inline bool long_fall_then_rise_below(const Candle& p, const Candle& c) {
    const double r = candle_range(p);
    return (r > 0.0) & falling(p) & (p.open - p.close >= 0.5 * r) & rising(c) & (c.open < p.low);
}

// ... closing at the first close or above it by at most a tenth of its body.
struct InNeckRule {
    static constexpr std::size_t candles = 2;
    double operator()(const Candle& p, const Candle& c) const {
        return code_if(long_fall_then_rise_below(p, c) & (c.close >= p.close) &
                           (c.close <= p.close + 0.1 * (p.open - p.close)),
                       -1.0);
    }
};

// ... closing above that band and strictly below the middle of the first body.
struct ThrustingRule {
    static constexpr std::size_t candles = 2;
    double operator()(const Candle& p, const Candle& c) const {
        return code_if(long_fall_then_rise_below(p, c) & (c.close > p.close + 0.1 * (p.open - p.close)) &
                           (c.close < midpoint(p.open, p.close)),
                       -1.0);
    }
};

// A long candle opening where the previous one opened (within 0.05 of the
// previous range) and running the other way, with almost no shadow on its
// opening side: +1.0 rising after a fall, -1.0 falling after a rise.
struct SeparatingLinesRule {
    static constexpr std::size_t candles = 2;
    double operator()(const Candle& p, const Candle& c) const {
        const double rc = candle_range(c), rp = candle_range(p);
        const bool shape = (rc > 0.0) & (rp > 0.0) & (std::fabs(c.open - p.open) <= 0.05 * rp) &
                           (body_size(c) >= 0.5 * rc);
        const double edge = 0.05 * rc;
        const bool up = (c.open - c.low <= edge) & rising(c) & falling(p);
        const bool down = falling(c) & rising(p) & (c.high - c.open <= edge);
        return signal(shape & up, shape & down);
    }
};

// Two falling candles whose closes match within 0.05 of their mean range.
struct MatchingLowRule {
    static constexpr std::size_t candles = 2;
    double operator()(const Candle& p, const Candle& c) const {
        const double mean = midpoint(candle_range(c), candle_range(p));
        return code_if(falling(p) & falling(c) & (std::fabs(c.close - p.close) <= 0.05 * mean), 1.0);
    }
};

}  // namespace qx
