// Three-candle gap patterns: two candles of one colour with a gap between
// their bodies, then a candle of the other colour opening inside the second
// body. UpsideGapThreeMethods (+1.0 only) and DownsideGapThreeMethods (-1.0
// only) close inside the first body; TasukiGap (+1.0 up, -1.0 down) closes
// inside the gap. Only opens and closes are read, every test strict.
#pragma once
#include <cstddef>

#include "indicators/candles/pattern_frame.hpp"

namespace qx {

// Whether the second candle opens away from the first one's close: both forms
// of the gap patterns need it. Most markets open a candle at the close before
// it, so this is rare and is tested first, on its own; the rule's remaining
// tests then run on the few candles that pass.
inline bool bodies_gap(const Candle& c1, const Candle& c2) { return (c1.close < c2.open) | (c2.open < c1.close); }

struct UpsideGapThreeMethodsRule {
    static constexpr std::size_t candles = 3;
    double operator()(const Candle& c1, const Candle& c2, const Candle& c3) const {
        return code_if(bodies_gap(c1, c2) & (c1.open < c1.close) & (c2.open < c2.close) & (c1.close < c2.open) & (c3.close < c3.open) &
                           (c2.open < c3.open) & (c3.open < c2.close) & (c1.open < c3.close) & (c3.close < c1.close),
                       1.0);
    }
};

struct DownsideGapThreeMethodsRule {
    static constexpr std::size_t candles = 3;
    double operator()(const Candle& c1, const Candle& c2, const Candle& c3) const {
        return code_if(bodies_gap(c1, c2) & (c1.close < c1.open) & (c2.close < c2.open) & (c2.open < c1.close) & (c3.open < c3.close) &
                           (c2.close < c3.open) & (c3.open < c2.open) & (c1.close < c3.close) & (c3.close < c1.open),
                       -1.0);
    }
};

// The colour of candle 1 picks the form; a candle 1 with close = open gives 0.0.
struct TasukiGapRule {
    static constexpr std::size_t candles = 3;
    double operator()(const Candle& c1, const Candle& c2, const Candle& c3) const {
        const bool gap = bodies_gap(c1, c2);
        const bool up = (c1.close > c1.open) & (c2.open < c2.close) & (c1.close < c2.open) & (c3.close < c3.open) &
                        (c2.open < c3.open) & (c3.open < c2.close) & (c1.close < c3.close) & (c3.close < c2.open);
        const bool down = (c1.close < c1.open) & (c2.close < c2.open) & (c2.open < c1.close) & (c3.open < c3.close) &
                          (c2.close < c3.open) & (c3.open < c2.open) & (c2.open < c3.close) & (c3.close < c1.close);
        return signal(gap & up, gap & down);
    }
};

}  // namespace qx
