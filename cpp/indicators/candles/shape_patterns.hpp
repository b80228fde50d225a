// One-candle shapes that never look at a trend: Doji (plain or signed by the
// body's place in the range), Takuri, the hammer family (Hammer, HangingMan,
// InvertedHammer, ShootingStar: two shapes, each reported with either sign)
// and the marubozu pair OpeningMarubozu and ClosingMarubozu.
#pragma once
#include <cstddef>
#include <string>

#include "indicators/candles/pattern_frame.hpp"

namespace qx {

struct DojiRule {
    static constexpr std::size_t candles = 1;
    double body_ratio = 0.1;
    bool is_signed = false;
    double operator()(const Candle& c) const {
        const double r = candle_range(c);
        if (r <= 0.0 || body_size(c) > r * body_ratio) return 0.0;
        if (!is_signed) return 1.0;
        const double p = (midpoint(c.open, c.close) - c.low) / r;
        if (p > 0.6666666666666666) return 1.0;
        if (p < 0.3333333333333333) return -1.0;
        return 0.0;
    }
};

using DojiState = PatternState<DojiRule>;
Result<DojiState> doji_state_new(bool is_signed);
inline bool doji_is_signed(const DojiState& s) { return s.rule.is_signed; }
std::string doji_repr(const DojiState& s);

// A doji with almost no upper shadow and a lower one of at least 0.7 of the range.
struct TakuriRule {
    static constexpr std::size_t candles = 1;
    double operator()(const Candle& c) const {
        const double r = candle_range(c);
        if (r <= 0.0 || body_size(c) > 0.1 * r) return 0.0;
        return upper_shadow(c) <= 0.05 * r && 0.7 * r <= lower_shadow(c) ? 1.0 : 0.0;
    }
};

// A real body, a short shadow of at most one body size and a long one of at
// least two, on the lower side (LongLower) or the upper; the body's colour is
// not looked at.
template <bool LongLower, int Code>
struct HammerShapeRule {
    static constexpr std::size_t candles = 1;
    double operator()(const Candle& c) const {
        if (candle_range(c) <= 0.0 || body(c) == 0.0) return 0.0;
        const double size = body_size(c);
        const double short_shadow = LongLower ? upper_shadow(c) : lower_shadow(c);
        const double long_shadow = LongLower ? lower_shadow(c) : upper_shadow(c);
        return short_shadow <= size && size + size <= long_shadow ? static_cast<double>(Code) : 0.0;
    }
};
using HammerRule = HammerShapeRule<true, 1>;
using HangingManRule = HammerShapeRule<true, -1>;
using InvertedHammerRule = HammerShapeRule<false, 1>;
using ShootingStarRule = HammerShapeRule<false, -1>;

// A body of at least 0.7 of the range with a shadow of at most 0.05 of it at
// the open end (OpenEnd) or at the close end; the other end is free.
template <bool OpenEnd>
struct MarubozuEndRule {
    static constexpr std::size_t candles = 1;
    double operator()(const Candle& c) const {
        const double r = candle_range(c);
        if (r <= 0.0 || 0.7 * r > body_size(c)) return 0.0;
        const double limit = 0.05 * r;
        const double b = body(c);
        if (b > 0.0 && (OpenEnd ? c.open - c.low : c.high - c.close) <= limit) return 1.0;
        if (b < 0.0 && (OpenEnd ? c.high - c.open : c.close - c.low) <= limit) return -1.0;
        return 0.0;
    }
};
using OpeningMarubozuRule = MarubozuEndRule<true>;
using ClosingMarubozuRule = MarubozuEndRule<false>;

}  // namespace qx
