// One-candle shapes that never look at a trend: Doji (plain or signed by the
// body's place in the range), Takuri, the hammer family (Hammer, HangingMan,
// InvertedHammer, ShootingStar: two shapes, each reported with either sign)
// and the marubozu pair OpeningMarubozu and ClosingMarubozu.
// The tests are combined with & and the code picked by code_if / signal
// (pattern_frame.hpp): same outcome as testing them one by one, no branches.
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
        const bool doji = (r > 0.0) & (body_size(c) <= r * body_ratio);
        // The body's place in the range (a flat candle, no doji, divides by 1),
        // signed when strictly beyond a third from either end. Both codes are
        // worked out and the constant picks one: a branch on it would keep a
        // loop of rows one row at a time.
        const double p = (midpoint(c.open, c.close) - c.low) / code_pick(r > 0.0, r, 1.0);
        const double sign = signal(doji & (p > 0.6666666666666666), doji & (p < 0.3333333333333333));
        return code_pick(is_signed, sign, code_if(doji, 1.0));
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
        return code_if(
            (r > 0.0) & (body_size(c) <= 0.1 * r) & (upper_shadow(c) <= 0.05 * r) & (0.7 * r <= lower_shadow(c)), 1.0);
    }
};

// A real body, a short shadow of at most one body size and a long one of at
// least two, on the lower side (LongLower) or the upper; the body's colour is
// not looked at.
template <bool LongLower, int Code>
struct HammerShapeRule {
    static constexpr std::size_t candles = 1;
    double operator()(const Candle& c) const {
        const double size = body_size(c);
        const double short_shadow = LongLower ? upper_shadow(c) : lower_shadow(c);
        const double long_shadow = LongLower ? lower_shadow(c) : upper_shadow(c);
        return code_if((candle_range(c) > 0.0) & (body(c) != 0.0) & (short_shadow <= size) & (size + size <= long_shadow),
                       static_cast<double>(Code));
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
        const double b = body(c);
        const double limit = 0.05 * r;
        const bool long_body = (r > 0.0) & (0.7 * r <= body_size(c));
        return signal(long_body & (b > 0.0) & ((OpenEnd ? c.open - c.low : c.high - c.close) <= limit),
                      long_body & (b < 0.0) & ((OpenEnd ? c.high - c.open : c.close - c.low) <= limit));
    }
};
using OpeningMarubozuRule = MarubozuEndRule<true>;
using ClosingMarubozuRule = MarubozuEndRule<false>;

}  // namespace qx
