// TowerTopBottom: a long candle, a small middle candle and a long candle of the
// other colour. A rising first candle and a falling third give -1.0 (tower
// top); a first candle that is not rising and a rising third give +1.0 (tower
// bottom). Long and small are judged on the quotient body size / range.
#pragma once
#include <cstddef>

#include "indicators/candles/pattern_frame.hpp"

namespace qx {

// body size / range of a candle whose range is positive (the divisor of a flat
// candle is replaced by 1; the callers test the range first).
inline double body_share(const Candle& c) {
    const double r = candle_range(c);
    return body_size(c) / (r > 0.0 ? r : 1.0);
}

struct TowerTopBottomRule {
    static constexpr std::size_t candles = 3;
    double operator()(const Candle& c1, const Candle& c2, const Candle& c3) const {
        const bool shape = (candle_range(c1) > 0.0) & (body_share(c1) >= 0.5) &
                           ((candle_range(c2) <= 0.0) | (body_share(c2) <= 0.3)) & (candle_range(c3) > 0.0) &
                           (body_share(c3) >= 0.5);
        const bool first_up = c1.open < c1.close;
        return signal(shape & !first_up & (c3.open < c3.close), shape & first_up & (c3.close < c3.open));
    }
};

}  // namespace qx
