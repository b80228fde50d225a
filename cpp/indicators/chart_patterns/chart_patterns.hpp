// Chart patterns on swing pivots: equal levels (double and triple tops and
// bottoms, the rectangle), head and shoulders, cup and handle, and the
// triangle, wedge and flag. Prices are equal within 3% of the larger one;
// every ordering test is strict. The pattern sign follows the newest pivot
// unless a rule says otherwise.
#pragma once
#include <cmath>
#include <cstddef>

#include "indicators/chart_patterns/swing_pattern.hpp"

namespace qx {

inline bool level_equal(double a, double b) { return approx_equal(a, b, 0.03); }

// Two peaks or two troughs at one level (P1, P3).
struct DoubleTopBottomRule {
    static constexpr std::size_t pivots = 3;
    static double judge(const SwingPivot* p) { return pattern_sign(level_equal(p[0].price, p[2].price), p[2]); }
};

// Three at one level: P1 with P3, then P3 with P5 (the outer two never compared).
struct TripleTopBottomRule {
    static constexpr std::size_t pivots = 5;
    static double judge(const SwingPivot* p) {
        return pattern_sign(level_equal(p[0].price, p[2].price) && level_equal(p[2].price, p[4].price), p[4]);
    }
};

// Both sides flat: P1 with P3 and P2 with P4.
struct RectangleRangeRule {
    static constexpr std::size_t pivots = 4;
    static double judge(const SwingPivot* p) {
        return pattern_sign(level_equal(p[0].price, p[2].price) && level_equal(p[1].price, p[3].price), p[3]);
    }
};

// Shoulders P1 and P5 level, the head P3 strictly beyond both, the neckline
// points P2 and P4 level.
struct HeadAndShouldersRule {
    static constexpr std::size_t pivots = 5;
    static double judge(const SwingPivot* p) {
        const double s1 = p[0].price, n1 = p[1].price, head = p[2].price, n2 = p[3].price, s2 = p[4].price;
        const bool beyond = p[4].kind > 0.0 ? (head > s1 && head > s2) : (head < s1 && head < s2);
        return pattern_sign(level_equal(s1, s2) && beyond && level_equal(n1, n2), p[4]);
    }
};

// Rims P1 and P3 level, the handle P4 strictly between the cup's extreme P2
// and the right rim.
struct CupAndHandleRule {
    static constexpr std::size_t pivots = 4;
    static double judge(const SwingPivot* p) {
        const double cup = p[1].price, rim = p[2].price, handle = p[3].price;
        const bool inside = p[3].kind < 0.0 ? (cup < handle && handle < rim) : (rim < handle && handle < cup);
        return pattern_sign(level_equal(p[0].price, rim) && inside, p[3]);
    }
};

// The two highs and two lows of four pivots, older first.
struct HighsLows {
    double h1, h2, l1, l2;
    explicit HighsLows(const SwingPivot* p)
        : h1(p[3].kind > 0.0 ? p[1].price : p[0].price),
          h2(p[3].kind > 0.0 ? p[3].price : p[2].price),
          l1(p[3].kind > 0.0 ? p[0].price : p[1].price),
          l2(p[3].kind > 0.0 ? p[2].price : p[3].price) {}
};

// Ascending (+1.0: flat top, rising lows), descending (-1.0: falling highs,
// flat bottom), symmetric (falling highs, rising lows: signed by the newest
// pivot); the first case that holds decides. Slopes scale with the older price.
struct TriangleRule {
    static constexpr std::size_t pivots = 4;
    static double judge(const SwingPivot* p) {
        const HighsLows s(p);
        const bool flat_top = level_equal(s.h1, s.h2), flat_bottom = level_equal(s.l1, s.l2);
        const bool rising_lows = s.l2 > s.l1 * 1.03, falling_highs = s.h2 < 0.97 * s.h1;
        if (flat_top && rising_lows) return 1.0;
        if (falling_highs && flat_bottom) return -1.0;
        return pattern_sign(falling_highs && rising_lows, p[3]);
    }
};

// Both sides rising, the lows faster (-1.0), or both falling, the highs faster (+1.0).
struct WedgeRule {
    static constexpr std::size_t pivots = 4;
    static double judge(const SwingPivot* p) {
        const HighsLows s(p);
        const double dh = s.h2 - s.h1, dl = s.l2 - s.l1;
        if (dh > 0.0 && dl > 0.0 && dl > dh) return -1.0;
        if (dh < 0.0 && dl < 0.0 && dh < dl) return 1.0;
        return 0.0;
    }
};

// A pole P1-P2 and a flag P2-P3 retracing less than half of it; the sign is
// the pole's direction.
struct FlagPennantRule {
    static constexpr std::size_t pivots = 3;
    static double judge(const SwingPivot* p) {
        const double pole = p[1].price - p[0].price;
        if (pole == 0.0) return 0.0;
        if (!(0.5 * std::fabs(pole) > std::fabs(p[2].price - p[1].price))) return 0.0;
        return p[1].kind > 0.0 ? 1.0 : -1.0;
    }
};

}  // namespace qx
