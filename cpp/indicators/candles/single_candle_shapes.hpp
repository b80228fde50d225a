// One-candle shapes judged on the candle alone: Marubozu, SpinningTop,
// BeltHold and the doji shapes DragonflyDoji, GravestoneDoji, LongLeggedDoji,
// RickshawMan, plus HighWave. Each rule first needs a candle with a range.
// The tests are combined with & and the code picked by code_if / signal
// (pattern_frame.hpp): same outcome as testing them one by one, no branches.
#pragma once
#include <cstddef>

#include "indicators/candles/pattern_frame.hpp"

namespace qx {

// +1.0 for a rising body, -1.0 for a falling one, when `shape` holds; else 0.0.
inline double code_of_body(bool shape, double b) { return signal(shape & (b > 0.0), shape & (b < 0.0)); }

struct MarubozuRule {
    static constexpr std::size_t candles = 1;
    double shadow_fraction = 0.05;
    double operator()(const Candle& c) const {
        const double r = candle_range(c);
        const double b = body(c);
        const double limit = shadow_fraction * r;
        return code_of_body((r > 0.0) & (b != 0.0) & (upper_shadow(c) <= limit) & (lower_shadow(c) <= limit), b);
    }
};

struct SpinningTopRule {
    static constexpr std::size_t candles = 1;
    double body_fraction = 0.3;
    double operator()(const Candle& c) const {
        const double r = candle_range(c);
        const double b = body(c);
        const double size = body_size(c);
        const double twice = 2.0 * size;
        return code_of_body((r > 0.0) & (b != 0.0) & (size <= body_fraction * r) & (upper_shadow(c) >= twice) &
                                (lower_shadow(c) >= twice),
                            b);
    }
};

// A long body opening at (or within the shadow fraction of) its extreme; the
// shadow at the close is not measured.
struct BeltHoldRule {
    static constexpr std::size_t candles = 1;
    double shadow_fraction = 0.05;
    double operator()(const Candle& c) const {
        const double r = candle_range(c);
        const double b = body(c);
        const double limit = shadow_fraction * r;
        const bool long_body = (r > 0.0) & (body_size(c) >= 0.5 * r);
        return signal(long_body & (b > 0.0) & (c.open - c.low <= limit),
                      long_body & (b < 0.0) & (c.high - c.open <= limit));
    }
};

// A candle with a range and a doji body, whose shadows (upper, lower, range)
// pass `shadows`: `code`, else 0.0.
template <class Shadows>
inline double doji_shape(const Candle& c, double code, Shadows shadows) {
    const double r = candle_range(c);
    return code_if((r > 0.0) & is_doji_body_or_flat(c) & shadows(upper_shadow(c), lower_shadow(c), r), code);
}

struct DragonflyDojiRule {
    static constexpr std::size_t candles = 1;
    double operator()(const Candle& c) const {
        return doji_shape(c, 1.0, [](double up, double lo, double r) { return (up <= 0.1 * r) & (lo >= 0.5 * r); });
    }
};

struct GravestoneDojiRule {
    static constexpr std::size_t candles = 1;
    double operator()(const Candle& c) const {
        return doji_shape(c, -1.0, [](double up, double lo, double r) { return (up >= 0.5 * r) & (lo <= 0.1 * r); });
    }
};

struct LongLeggedDojiRule {
    static constexpr std::size_t candles = 1;
    double operator()(const Candle& c) const {
        return doji_shape(c, 1.0, [](double up, double lo, double r) { return (up >= 0.3 * r) & (lo >= 0.3 * r); });
    }
};

// A long-legged doji whose body's midpoint sits between 0.4 and 0.6 of the
// range above the low (a flat candle has already failed; it divides by 1).
struct RickshawManRule {
    static constexpr std::size_t candles = 1;
    double operator()(const Candle& c) const {
        return doji_shape(c, 1.0, [&c](double up, double lo, double r) {
            const double position = (midpoint(c.open, c.close) - c.low) / code_pick(r > 0.0, r, 1.0);
            return (up >= 0.3 * r) & (lo >= 0.3 * r) & (position >= 0.4) & (position <= 0.6);
        });
    }
};

// Both shadows at least 0.4 of the range; the body gets no test of its own.
struct HighWaveRule {
    static constexpr std::size_t candles = 1;
    double operator()(const Candle& c) const {
        const double r = candle_range(c);
        return code_if((r > 0.0) & (upper_shadow(c) >= 0.4 * r) & (lower_shadow(c) >= 0.4 * r), 1.0);
    }
};

}  // namespace qx
