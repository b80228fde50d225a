// Patterns that compare the current candle's body with the previous one's
// (p, then c): Engulfing, Harami and HaramiCross. No trend before the pair is
// looked at. The tests are combined with & and the code picked by signal /
// code_if (pattern_frame.hpp).
#pragma once
#include <cstddef>

#include "indicators/candles/candle_colour.hpp"
#include "indicators/candles/pattern_frame.hpp"

namespace qx {

// The current body strictly longer than the previous one and covering it
// (edges may coincide), of the other colour: +1.0 when it rises, -1.0 when it
// falls.
struct EngulfingRule {
    static constexpr std::size_t candles = 2;
    double operator()(const Candle& p, const Candle& c) const {
        // A previous body of zero fails the colour tests.
        const bool longer = !(body_size(p) >= body_size(c));
        const bool up = falling(p) & rising(c) & (c.close >= p.open) & (c.open <= p.close);
        const bool down = rising(p) & falling(c) & (c.close <= p.open) & (c.open >= p.close);
        return signal(longer & up, longer & down);
    }
};

// The current body strictly shorter than the previous one and inside it
// (edges may touch), of the other colour: +1.0 when it rises, -1.0 when it
// falls. A body-less current candle is left to HaramiCross.
struct HaramiRule {
    static constexpr std::size_t candles = 2;
    double operator()(const Candle& p, const Candle& c) const {
        const bool shorter = !(body_size(c) >= body_size(p));
        const bool up = falling(p) & rising(c) & (c.close <= p.open) & (c.open >= p.close);
        const bool down = rising(p) & falling(c) & (c.open <= p.close) & (c.close >= p.open);
        return signal(shorter & up, shorter & down);
    }
};

// A doji (of either colour, or none) inside the body of a previous candle that
// is no doji, edges included: +1.0 after a falling candle, -1.0 otherwise. A
// previous candle without range is no doji.
struct HaramiCrossRule {
    static constexpr std::size_t candles = 2;
    double operator()(const Candle& p, const Candle& c) const {
        const double top = body_top(p), bottom = body_bottom(p);
        const bool holds = (c.close >= bottom) & (c.open >= bottom) & (c.open <= top) & (c.close <= top) &
                           is_doji_body(c) & !is_doji_body(p);
        return signal(holds & (p.open > p.close), holds & !(p.open > p.close));
    }
};

}  // namespace qx
