// Ratio patterns on swing pivots: the five-point harmonic patterns Gartley,
// Bat, Butterfly, Crab, Shark and Cypher, the four-point AB=CD and the
// seven-point three drives. Each leg ratio is a quotient of price differences
// taken as an absolute value and tested against a closed window; a zero leg
// gives an infinite or NaN ratio, which no window holds.
#pragma once
#include <cmath>
#include <cstddef>

#include "indicators/chart_patterns/swing_pattern.hpp"

namespace qx {

// The windows of a four-ratio harmonic pattern on X, A, B, C, D.
struct HarmonicWindows {
    RatioWindow ab_xa, bc_ab, cd_bc, ad_xa;
};

template <const HarmonicWindows& W>
struct HarmonicRule {
    static constexpr std::size_t pivots = 5;
    static double judge(const SwingPivot* p) {
        const double x = p[0].price, a = p[1].price, b = p[2].price, c = p[3].price, d = p[4].price;
        const bool holds = W.ab_xa.holds(std::fabs((b - a) / (a - x))) &&
                           W.bc_ab.holds(std::fabs((c - b) / (b - a))) &&
                           W.cd_bc.holds(std::fabs((d - c) / (c - b))) && W.ad_xa.holds(std::fabs((d - a) / (a - x)));
        return pattern_sign(holds, p[4]);
    }
};

inline constexpr HarmonicWindows GARTLEY{{0.55, 0.70}, {0.382, 0.886}, {1.13, 1.618}, {0.74, 0.84}};
inline constexpr HarmonicWindows BAT{{0.382, 0.5}, {0.382, 0.886}, {1.618, 2.618}, {0.84, 0.93}};
inline constexpr HarmonicWindows BUTTERFLY{{0.74, 0.84}, {0.382, 0.886}, {1.618, 2.618}, {1.27, 1.618}};
inline constexpr HarmonicWindows CRAB{{0.382, 0.618}, {0.382, 0.886}, {2.24, 3.618}, {1.55, 1.65}};
inline constexpr HarmonicWindows SHARK{{1.13, 1.618}, {1.618, 2.24}, {0.382, 0.886}, {0.886, 1.13}};

using GartleyRule = HarmonicRule<GARTLEY>;
using BatRule = HarmonicRule<BAT>;
using ButterflyRule = HarmonicRule<BUTTERFLY>;
using CrabRule = HarmonicRule<CRAB>;
using SharkRule = HarmonicRule<SHARK>;

// Cypher measures C and D against X: AB/XA, XC/XA and CD/XC.
struct CypherRule {
    static constexpr std::size_t pivots = 5;
    static double judge(const SwingPivot* p) {
        const double x = p[0].price, a = p[1].price, b = p[2].price, c = p[3].price, d = p[4].price;
        const bool holds = RatioWindow{0.382, 0.618}.holds(std::fabs((b - a) / (a - x))) &&
                           RatioWindow{1.272, 1.414}.holds(std::fabs((c - x) / (a - x))) &&
                           RatioWindow{0.74, 0.83}.holds(std::fabs((d - c) / (c - x)));
        return pattern_sign(holds, p[4]);
    }
};

// AB=CD on A, B, C, D: BC retraces AB, CD extends BC and matches AB within 10%.
struct AbcdRule {
    static constexpr std::size_t pivots = 4;
    static double judge(const SwingPivot* p) {
        const double ab = std::fabs(p[1].price - p[0].price);
        const double bc = std::fabs(p[2].price - p[1].price);
        const double cd = std::fabs(p[3].price - p[2].price);
        const bool holds = RatioWindow{0.382, 0.886}.holds(bc / ab) && RatioWindow{1.13, 2.618}.holds(cd / bc) &&
                           approx_equal(ab, cd, 0.1);
        return pattern_sign(holds, p[3]);
    }
};

// Three drives on P1 ... P7: corrections c0, c1, c2 (P1-P2, P3-P4, P5-P6),
// drives d1, d2, d3 (P2-P3, P4-P5, P6-P7). Each drive extends the correction
// before it; neighbouring drives match within 20%, neighbouring corrections
// within 30%.
struct ThreeDrivesRule {
    static constexpr std::size_t pivots = 7;
    static double judge(const SwingPivot* p) {
        const auto leg = [p](std::size_t i) { return std::fabs(p[i + 1].price - p[i].price); };
        const double c0 = leg(0), d1 = leg(1), c1 = leg(2), d2 = leg(3), c2 = leg(4), d3 = leg(5);
        constexpr RatioWindow drive{1.13, 1.75};
        const bool holds = drive.holds(d1 / c0) && drive.holds(d2 / c1) && drive.holds(d3 / c2) &&
                           approx_equal(d1, d2, 0.2) && approx_equal(d2, d3, 0.2) && approx_equal(c0, c1, 0.3) &&
                           approx_equal(c1, c2, 0.3);
        return pattern_sign(holds, p[6]);
    }
};

}  // namespace qx
