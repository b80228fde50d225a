// Patterns over three consecutive candles (c1 oldest, c3 just received):
// ThreeSoldiersOrCrows, TwoCrows, UpsideGapTwoCrows, ThreeInside, ThreeOutside,
// IdenticalThreeCrows, AbandonedBaby, AdvanceBlock and ThreeStarsInSouth.
// A rule looks at the three candles only: no trend, no memory of earlier
// matches. Where a class has two forms they need opposite colours of c1, so at
// most one holds and signal() can take the bullish one first.
#pragma once
#include <cmath>
#include <cstddef>

#include "indicators/candles/candle_colour.hpp"
#include "indicators/candles/pattern_frame.hpp"

namespace qx {

// Three rising candles, each closing higher and opening inside the body
// before it, ends included (+1.0); three falling ones, the mirror (-1.0).
// Body lengths are not measured.
struct ThreeSoldiersOrCrowsRule {
    static constexpr std::size_t candles = 3;
    double operator()(const Candle& c1, const Candle& c2, const Candle& c3) const {
        const bool soldiers = rising(c1) & rising(c2) & rising(c3) & (c1.close < c2.close) & (c2.close < c3.close) &
                              (c1.open <= c2.open) & (c2.open <= c1.close) & (c2.open <= c3.open) &
                              (c3.open <= c2.close);
        const bool crows = falling(c1) & falling(c2) & falling(c3) & (c1.close > c2.close) & (c2.close > c3.close) &
                           (c1.close <= c2.open) & (c2.open <= c1.open) & (c2.close <= c3.open) &
                           (c3.open <= c2.open);
        return signal(soldiers, crows);
    }
};

// A rising candle, a falling one whose body lies above the first close, and a
// falling third opening strictly inside the second body and closing strictly
// inside the first.
struct TwoCrowsRule {
    static constexpr std::size_t candles = 3;
    double operator()(const Candle& c1, const Candle& c2, const Candle& c3) const {
        return code_if(rising(c1) & falling(c2) & (c2.close > c1.close) & falling(c3) & (c2.close < c3.open) &
                           (c3.open < c2.open) & (c1.open < c3.close) & (c3.close < c1.close),
                       -1.0);
    }
};

// A rising candle, a falling one above the first close, and a falling third
// whose body strictly engulfs the second's while it still closes above the
// first close.
struct UpsideGapTwoCrowsRule {
    static constexpr std::size_t candles = 3;
    double operator()(const Candle& c1, const Candle& c2, const Candle& c3) const {
        return code_if(rising(c1) & falling(c2) & (c2.close > c1.close) & falling(c3) & (c3.open > c2.open) &
                           (c3.close < c2.close) & (c3.close > c1.close),
                       -1.0);
    }
};

// A harami (a strictly shorter body of the other colour inside the first body,
// ends included) confirmed by a third candle closing beyond the first open.
struct ThreeInsideRule {
    static constexpr std::size_t candles = 3;
    double operator()(const Candle& c1, const Candle& c2, const Candle& c3) const {
        // Non-zero bodies follow from the colour tests.
        const bool shorter = !(std::fabs(body(c2)) >= std::fabs(body(c1)));
        const bool up = falling(c1) & rising(c2) & (c2.open >= c1.close) & (c2.close <= c1.open) & rising(c3) &
                        (c3.close > c1.open);
        const bool down = rising(c1) & falling(c2) & (c2.open <= c1.close) & (c2.close >= c1.open) & falling(c3) &
                          (c3.close < c1.open);
        return signal(shorter & up, shorter & down);
    }
};

// An engulfing pair (a strictly longer body of the other colour covering the
// first, ends included) confirmed by a third candle closing beyond the second.
struct ThreeOutsideRule {
    static constexpr std::size_t candles = 3;
    double operator()(const Candle& c1, const Candle& c2, const Candle& c3) const {
        const bool longer = !(std::fabs(body(c1)) >= std::fabs(body(c2)));
        const bool up = falling(c1) & rising(c2) & (c2.open <= c1.close) & (c2.close >= c1.open) & rising(c3) &
                        (c3.close > c2.close);
        const bool down = rising(c1) & falling(c2) & (c2.open >= c1.close) & (c2.close <= c1.open) & falling(c3) &
                          (c3.close < c2.close);
        return signal(longer & up, longer & down);
    }
};

// Three falling candles with falling closes, each opening at the previous
// close within a relative `tolerance`.
struct IdenticalThreeCrowsRule {
    static constexpr std::size_t candles = 3;
    double tolerance = 0.001;
    double operator()(const Candle& c1, const Candle& c2, const Candle& c3) const {
        return code_if(falling(c1) & falling(c2) & falling(c3) & (c1.close > c2.close) & (c2.close > c3.close) &
                           prices_equal(c2.open, c1.close, tolerance) & prices_equal(c3.open, c2.close, tolerance),
                       -1.0);
    }
};

// A middle candle whose open and close agree within a relative `tolerance`
// (its range is not read), its whole range strictly apart from both
// neighbours' ranges, between two candles of opposite colour.
struct AbandonedBabyRule {
    static constexpr std::size_t candles = 3;
    double tolerance = 0.001;
    double operator()(const Candle& c1, const Candle& c2, const Candle& c3) const {
        const bool doji = prices_equal(c2.open, c2.close, tolerance);
        const bool up = falling(c1) & (c2.high < c1.low) & rising(c3) & (c3.low > c2.high);
        const bool down = rising(c1) & (c2.low > c1.high) & falling(c3) & (c3.high < c2.low);
        return signal(doji & up, doji & down);
    }
};

// Three rising candles, each opening inside the body before it and closing
// higher, with strictly shrinking bodies, and a third candle with an upper
// shadow at least as long as the second's (and not zero).
struct AdvanceBlockRule {
    static constexpr std::size_t candles = 3;
    double operator()(const Candle& c1, const Candle& c2, const Candle& c3) const {
        // On rising candles high - close is the upper shadow.
        const double shadow2 = c2.high - c2.close, shadow3 = c3.high - c3.close;
        return code_if(rising(c1) & rising(c2) & rising(c3) & (c1.close < c2.close) & (c2.close < c3.close) &
                           (c1.open <= c2.open) & (c2.open <= c1.close) & (c2.open <= c3.open) &
                           (c3.open <= c2.close) & (body(c2) < body(c1)) & (body(c3) < body(c2)) &
                           (shadow3 > 0.0) & (shadow2 <= shadow3),
                       -1.0);
    }
};

// A falling candle with a lower shadow at least as long as its body, a smaller
// falling candle opening inside it with a higher close and a higher low, and a
// falling third without shadows (within `tolerance` of its own high and low)
// strictly inside the second candle's range.
struct ThreeStarsInSouthRule {
    static constexpr std::size_t candles = 3;
    double tolerance = 0.001;
    double operator()(const Candle& c1, const Candle& c2, const Candle& c3) const {
        const double a = std::fabs(c3.high), b = std::fabs(c3.low);
        const double m = (a > b ? a : b) * tolerance;
        const double b1 = c1.open - c1.close;
        return code_if(falling(c1) & (b1 <= c1.close - c1.low) & falling(c2) & (c2.open - c2.close < b1) &
                           (c1.close <= c2.open) & (c2.open <= c1.open) & (c2.close > c1.close) &
                           (c2.low > c1.low) & falling(c3) & (c3.high - c3.open <= m) & (c3.close - c3.low <= m) &
                           (c3.high < c2.high) & (c3.low > c2.low),
                       1.0);
    }
};

}  // namespace qx
