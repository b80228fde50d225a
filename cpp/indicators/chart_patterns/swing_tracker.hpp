// The percent-reversal swing tracker: bars reduced to their high and low become
// a short list of confirmed swing points that alternate between highs and lows.
// A rise's highest high is confirmed as a swing high once a later bar's low
// falls `fraction` below it (and a fall's lowest low once a later high rises
// `fraction` above it); the bar that reverses starts the next swing.
//
// The swing-pattern classes and the Fibonacci tools embed one tracker and feed
// it every bar; the pattern frame (swing_pattern.hpp) adds the ready flag and
// the one step of the pattern classes.
#pragma once
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

namespace qx {

// One confirmed swing point.
struct SwingPivot {
    double price = 0.0;       // the highest high of a swing high, the lowest low of a swing low
    double kind = 0.0;        // +1.0 swing high, -1.0 swing low
    std::uint64_t index = 0;  // the bar that made the extreme, counted from 0 after construction or reset
};

struct SwingTracker {
    // The most pivots any class keeps; the list lives in place, so feeding a
    // bar never allocates and copying a tracker is a flat copy.
    static constexpr std::size_t CAPACITY = 8;

    bool started = false;
    double direction = 1.0;  // +1.0 while a rise is tracked, -1.0 while a fall is
    double extreme = 0.0;    // the highest high of the rise or the lowest low of the fall
    std::uint64_t extreme_index = 0;
    std::array<SwingPivot, CAPACITY> pivots{};  // oldest first; `count` of them held
    std::size_t count = 0;
    double fraction = 0.05;
    std::uint64_t max_pivots = 0;  // at most CAPACITY
    std::uint64_t bar_count = 0;

    // The pivots held, oldest first.
    std::span<const SwingPivot> held() const { return {pivots.data(), count}; }
    const SwingPivot& newest() const { return pivots[count - 1]; }
    // Forgets every bar; fraction and max_pivots stay.
    void reset() {
        started = false;
        count = 0;
        bar_count = 0;
    }
};

// max_pivots is a class constant from 1 to CAPACITY; one outside is held to
// that range so the list can never run past its storage.
inline SwingTracker swing_tracker(std::uint64_t max_pivots, double fraction = 0.05) {
    SwingTracker t;
    t.fraction = fraction;
    t.max_pivots = max_pivots < 1 ? 1 : max_pivots > SwingTracker::CAPACITY ? SwingTracker::CAPACITY : max_pivots;
    return t;
}

namespace detail {
// Appends a pivot, dropping the oldest beyond max_pivots.
inline void push_pivot(SwingTracker& t, double price, double kind, std::uint64_t index) {
    if (t.count == t.max_pivots) {
        for (std::size_t i = 1; i < t.count; ++i) t.pivots[i - 1] = t.pivots[i];
        --t.count;
    }
    t.pivots[t.count++] = SwingPivot{price, kind, index};
}
}  // namespace detail

// Feeds one bar (finite, low <= high). True exactly when this bar confirmed a
// new pivot, which is then the newest one held. A bar that makes a new extreme
// only extends the swing, however far it also runs the other way; a bar equal
// to the extreme does not extend it but may reverse it. The thresholds are
// (1 - fraction) x extreme and (fraction + 1) x extreme, the factor rounded first.
inline bool update_swing(SwingTracker& t, double high, double low) {
    const std::uint64_t i = t.bar_count++;
    if (!t.started) {
        t.started = true;
        t.direction = 1.0;
        t.extreme = high;
        t.extreme_index = i;
        return false;
    }
    if (t.direction > 0.0) {
        if (high > t.extreme) {
            t.extreme = high;
            t.extreme_index = i;
            return false;
        }
        if (!(low <= (1.0 - t.fraction) * t.extreme)) return false;
        detail::push_pivot(t, t.extreme, 1.0, t.extreme_index);
        t.direction = -1.0;
        t.extreme = low;
        t.extreme_index = i;
        return true;
    }
    if (low < t.extreme) {
        t.extreme = low;
        t.extreme_index = i;
        return false;
    }
    if (!(high >= (t.fraction + 1.0) * t.extreme)) return false;
    detail::push_pivot(t, t.extreme, -1.0, t.extreme_index);
    t.direction = 1.0;
    t.extreme = high;
    t.extreme_index = i;
    return true;
}

// |a - b| within `tol` times the larger of |a|, |b| and the smallest positive
// normal double (so two zeros are equal), inclusive. A NaN magnitude is passed
// over and a NaN difference is never equal.
inline bool approx_equal(double a, double b, double tol) {
    const double m = std::fmax(std::fmax(std::fabs(a), std::fabs(b)), std::numeric_limits<double>::min());
    return std::fabs(a - b) <= m * tol;
}

}  // namespace qx
