// Star reversals over three candles (first, star, last): MorningEveningStar,
// MorningDojiStar and EveningDojiStar. The tests are combined with & and the
// code picked by code_if / signal (pattern_frame.hpp); every threshold is one
// product and a price plus or minus it a separate addition, never fused.
#pragma once
#include <cmath>
#include <cstddef>

#include "indicators/candles/pattern_frame.hpp"

namespace qx {

// Morning star (+1.0): a falling first candle, a small star whose body lies
// wholly below the first close, and a rising last candle closing above the
// first close by 0.3 of the first body. Evening star (-1.0) mirrors it. The
// star's body may be at most half of each outer body (exactly half passes);
// no range is read, and the last candle's place beside the star is free.
struct MorningEveningStarRule {
    static constexpr std::size_t candles = 3;
    double operator()(const Candle& f, const Candle& s, const Candle& l) const {
        const double bf = std::fabs(body(f)), bl = std::fabs(body(l));
        const double star = 2.0 * std::fabs(body(s));
        // The outer bodies being non-zero follows from the colour tests below.
        const bool small_star = !(star > bf) & !(star > bl);
        const double p = 0.3 * bf;
        const bool morning =
            (l.close > f.close + p) & (l.close > l.open) & (f.open > f.close) & (f.close > body_top(s));
        const bool evening =
            (f.open < f.close) & (f.close < body_bottom(s)) & (l.close < l.open) & (l.close < f.close - p);
        return signal(small_star & morning, small_star & evening);
    }
};

// A long falling first candle (body at least half its range), a doji star
// whose body lies below the first close, and a rising last candle whose whole
// body lies above the star's body and whose close passes the first close by
// `penetration` of the first body.
struct MorningDojiStarRule {
    static constexpr std::size_t candles = 3;
    double penetration = 0.3;
    double operator()(const Candle& f, const Candle& s, const Candle& l) const {
        const double rf = candle_range(f), rs = candle_range(s);
        const double top = body_top(s);
        const bool holds = (rf > 0.0) & (rs > 0.0) & !(0.5 * rf > f.open - f.close) &
                           !(std::fabs(body(s)) > 0.1 * rs) & !(body_bottom(l) <= top) & !(l.close <= l.open) &
                           !(f.close <= top) & (l.close > f.close + penetration * (f.open - f.close));
        return code_if(holds, 1.0);
    }
};

// The mirror of MorningDojiStar: a long rising first candle, a doji star above
// the first close, and a falling last candle wholly below the star's body that
// closes below the first close by `penetration` of the first body.
struct EveningDojiStarRule {
    static constexpr std::size_t candles = 3;
    double penetration = 0.3;
    double operator()(const Candle& f, const Candle& s, const Candle& l) const {
        const double rf = candle_range(f), rs = candle_range(s);
        const double bottom = body_bottom(s);
        const bool holds = (rf > 0.0) & (rs > 0.0) & !(0.5 * rf > f.close - f.open) &
                           !(std::fabs(body(s)) > 0.1 * rs) & !(bottom <= body_top(l)) & !(l.open <= l.close) &
                           !(bottom <= f.close) & (l.close < f.close - penetration * (f.close - f.open));
        return code_if(holds, -1.0);
    }
};

}  // namespace qx
