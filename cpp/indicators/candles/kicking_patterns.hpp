// Kicking pairs: two almost shadowless candles (body at least 0.95 of the
// range) of opposite colour with a gap between their ranges. Kicking reports
// the gap's direction, KickingByLength the colour of the longer body.
#pragma once
#include <cstddef>

#include "indicators/candles/candle_colour.hpp"
#include "indicators/candles/pattern_frame.hpp"

namespace qx {

inline bool near_marubozu(const Candle& c) {
    const double r = candle_range(c);
    return (r > 0.0) & (body_size(c) >= 0.95 * r);
}

// A falling candle, then a rising one wholly above it (+1.0); the mirror (-1.0).
inline bool kick_up(const Candle& p, const Candle& c) {
    return near_marubozu(p) & near_marubozu(c) & falling(p) & rising(c) & (c.low > p.high);
}
inline bool kick_down(const Candle& p, const Candle& c) {
    return near_marubozu(p) & near_marubozu(c) & rising(p) & falling(c) & (p.low > c.high);
}

struct KickingRule {
    static constexpr std::size_t candles = 2;
    double operator()(const Candle& p, const Candle& c) const { return signal(kick_up(p, c), kick_down(p, c)); }
};

// On equal bodies the earlier candle decides.
struct KickingByLengthRule {
    static constexpr std::size_t candles = 2;
    double operator()(const Candle& p, const Candle& c) const {
        const bool up = kick_up(p, c), down = kick_down(p, c);
        const bool first_longer = body_size(p) >= body_size(c);
        return signal((up & !first_longer) | (down & first_longer), (up & first_longer) | (down & !first_longer));
    }
};

}  // namespace qx
