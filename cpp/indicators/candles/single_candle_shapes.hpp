// One-candle shapes judged on the candle alone: Marubozu, SpinningTop,
// BeltHold and the doji shapes DragonflyDoji, GravestoneDoji, LongLeggedDoji,
// RickshawMan, plus HighWave. Each rule first needs a candle with a range.
#pragma once
#include <cstddef>

#include "indicators/candles/pattern_frame.hpp"

namespace qx {

inline double sign_of_body(double b) { return b > 0.0 ? 1.0 : -1.0; }

struct MarubozuRule {
    static constexpr std::size_t candles = 1;
    double shadow_fraction = 0.05;
    double operator()(const Candle& c) const {
        const double r = candle_range(c);
        const double b = body(c);
        if (r <= 0.0 || b == 0.0) return 0.0;
        const double limit = shadow_fraction * r;
        return upper_shadow(c) <= limit && lower_shadow(c) <= limit ? sign_of_body(b) : 0.0;
    }
};

struct SpinningTopRule {
    static constexpr std::size_t candles = 1;
    double body_fraction = 0.3;
    double operator()(const Candle& c) const {
        const double r = candle_range(c);
        const double b = body(c);
        if (r <= 0.0 || b == 0.0) return 0.0;
        const double size = body_size(c);
        if (size > body_fraction * r) return 0.0;
        const double twice = 2.0 * size;
        return upper_shadow(c) >= twice && lower_shadow(c) >= twice ? sign_of_body(b) : 0.0;
    }
};

// A long body opening at (or within the shadow fraction of) its extreme; the
// shadow at the close is not measured.
struct BeltHoldRule {
    static constexpr std::size_t candles = 1;
    double shadow_fraction = 0.05;
    double operator()(const Candle& c) const {
        const double r = candle_range(c);
        if (r <= 0.0 || body_size(c) < 0.5 * r) return 0.0;
        const double b = body(c);
        const double limit = shadow_fraction * r;
        if (b > 0.0 && c.open - c.low <= limit) return 1.0;
        if (b < 0.0 && c.high - c.open <= limit) return -1.0;
        return 0.0;
    }
};

// A candle with a range and a doji body, whose shadows (upper, lower, range)
// pass `shadows`: `code`, else 0.0.
template <class Shadows>
inline double doji_shape(const Candle& c, double code, Shadows shadows) {
    const double r = candle_range(c);
    if (r <= 0.0 || !is_doji_body_or_flat(c)) return 0.0;
    return shadows(upper_shadow(c), lower_shadow(c), r) ? code : 0.0;
}

struct DragonflyDojiRule {
    static constexpr std::size_t candles = 1;
    double operator()(const Candle& c) const {
        return doji_shape(c, 1.0, [](double up, double lo, double r) { return up <= 0.1 * r && lo >= 0.5 * r; });
    }
};

struct GravestoneDojiRule {
    static constexpr std::size_t candles = 1;
    double operator()(const Candle& c) const {
        return doji_shape(c, -1.0, [](double up, double lo, double r) { return up >= 0.5 * r && lo <= 0.1 * r; });
    }
};

struct LongLeggedDojiRule {
    static constexpr std::size_t candles = 1;
    double operator()(const Candle& c) const {
        return doji_shape(c, 1.0, [](double up, double lo, double r) { return up >= 0.3 * r && lo >= 0.3 * r; });
    }
};

// A long-legged doji whose body's midpoint sits between 0.4 and 0.6 of the
// range above the low.
struct RickshawManRule {
    static constexpr std::size_t candles = 1;
    double operator()(const Candle& c) const {
        return doji_shape(c, 1.0, [&c](double up, double lo, double r) {
            if (up < 0.3 * r || lo < 0.3 * r) return false;
            const double position = (midpoint(c.open, c.close) - c.low) / r;
            return position >= 0.4 && position <= 0.6;
        });
    }
};

// Both shadows at least 0.4 of the range; the body gets no test of its own.
struct HighWaveRule {
    static constexpr std::size_t candles = 1;
    double operator()(const Candle& c) const {
        const double r = candle_range(c);
        if (r <= 0.0) return 0.0;
        return upper_shadow(c) >= 0.4 * r && lower_shadow(c) >= 0.4 * r ? 1.0 : 0.0;
    }
};

}  // namespace qx
