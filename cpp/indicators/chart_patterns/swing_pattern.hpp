// The frame of the swing-pattern classes: a swing tracker and a ready flag,
// and the one step that `update` and every batch row run. A class supplies its
// rule as a small struct:
//
//     struct DoubleTopBottomRule {
//         static constexpr std::size_t pivots = 3;       // N: the pivots the rule reads
//         static double judge(const SwingPivot* p);     // p[0] oldest ... p[N - 1] newest
//     };
//
// The rule runs only on a bar that confirms a new pivot once N are held, and
// answers +1.0 (the pattern ends in a swing low), -1.0 (it ends in a swing
// high) or 0.0. Every other bar once ready answers 0.0.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "indicators/chart_patterns/swing_tracker.hpp"

namespace qx {

template <class Rule>
struct SwingPatternState {
    static constexpr std::size_t N = Rule::pivots;
    static_assert(N >= 2 && N <= SwingTracker::CAPACITY);

    SwingTracker tracker = swing_tracker(N);
    bool ready = false;  // set on the first bar that holds N pivots

    void reset() {
        tracker.reset();
        ready = false;
    }
    bool is_ready() const { return ready; }
    // The first bar starts the tracker and each later bar confirms at most one pivot.
    std::uint64_t warmup_period() const { return N + 1; }
};

template <class Rule>
Result<SwingPatternState<Rule>> swing_pattern_state_new() {
    return SwingPatternState<Rule>{};
}

// One accepted candle: only its high and low reach the tracker.
template <class Rule>
inline std::optional<double> swing_pattern_step(SwingPatternState<Rule>& s, const Candle& c) {
    const bool confirmed = update_swing(s.tracker, c.high, c.low);
    if (s.tracker.count < Rule::pivots) return std::nullopt;
    s.ready = true;
    return confirmed ? Rule::judge(s.tracker.pivots.data()) : 0.0;
}

// The sign of a matched pattern, read from its newest pivot: +1.0 when it is a
// swing low, -1.0 when a swing high; 0.0 when the rule does not hold.
inline double pattern_sign(bool holds, const SwingPivot& newest) {
    return holds ? (newest.kind < 0.0 ? 1.0 : -1.0) : 0.0;
}

// A closed window [lo, hi] of a leg ratio; a NaN ratio lies in none.
struct RatioWindow {
    double lo, hi;
    bool holds(double r) const { return lo <= r && r <= hi; }
};

}  // namespace qx
