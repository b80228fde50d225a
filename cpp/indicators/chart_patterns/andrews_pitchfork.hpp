// AndrewsPitchfork: a median line from the oldest of the last three alternating
// pivots through the midpoint of the other two, and its parallels through
// those two, evaluated at the current bar. A pivot is a centre bar whose high
// (or low) is strictly beyond every other bar of a window of `strength` bars
// on each side; a newer pivot of the same kind replaces the last one only when
// it is strictly more extreme.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"
#include "indicators/base/window_ring.hpp"
#include "indicators/chart_patterns/centred_pivot.hpp"

namespace qx {

struct PitchforkPivot {
    double index = 0.0;  // the pivot bar, counted from 0 after construction or reset
    double price = 0.0;
    bool is_high = false;
};

struct AndrewsPitchforkState {
    std::optional<std::array<double, 3>> last_output;
    WindowRing<HighLowBar> window;         // the last 2 x strength + 1 bars, oldest first
    std::array<PitchforkPivot, 4> pivots;  // oldest first, `count` held, alternating in kind
    std::size_t count = 0;
    std::uint64_t strength = 0;
    std::uint64_t bar_count = 0;
    // The lines' slope and the parallels' offsets from the median line: they
    // change only with the pivots, so they are formed when a pivot is added
    // or replaced while three are held.
    double slope = 0.0;
    double off_hi = 0.0;
    double off_lo = 0.0;

    void reset() {
        last_output.reset();
        window.clear();
        count = 0;
        bar_count = 0;
    }
    bool is_ready() const { return last_output.has_value(); }
    // The bar on which the first pivot can be confirmed.
    std::uint64_t warmup_period() const { return 2 * strength + 1; }
};

inline Result<AndrewsPitchforkState> andrews_pitchfork_state_new(std::uint64_t strength) {
    if (auto e = check_period(strength)) return *e;
    AndrewsPitchforkState s;
    s.strength = strength;
    s.window = WindowRing<HighLowBar>(2 * strength + 1);
    return s;
}

namespace detail {
inline void pitchfork_lines(AndrewsPitchforkState& s) {
    const PitchforkPivot &a = s.pivots[0], &b = s.pivots[1], &c = s.pivots[2];
    const double mid_index = safe_midpoint(b.index, c.index);
    const double mid_price = safe_midpoint(b.price, c.price);
    s.slope = (mid_price - a.price) / (mid_index - a.index);
    const double off_b = b.price - ((b.index - a.index) * s.slope + a.price);
    const double off_c = c.price - ((c.index - a.index) * s.slope + a.price);
    s.off_hi = off_b > off_c ? off_b : off_c;
    s.off_lo = off_b < off_c ? off_b : off_c;
}
}  // namespace detail

[[gnu::always_inline]] inline std::optional<std::array<double, 3>> andrews_pitchfork_update(AndrewsPitchforkState& s,
                                                                                         const Candle& c) {
    const std::uint64_t t = s.bar_count++;
    s.window.push({c.high, c.low});
    if (s.window.full()) {
        const std::size_t centre = static_cast<std::size_t>(s.strength);
        const HighLowBar mid = s.window[centre];
        bool is_high = true, is_low = true;
        strict_extremes(s.window, centre, mid, is_high, is_low);
        if (is_high != is_low) {
            const PitchforkPivot p{static_cast<double>(t - s.strength), is_high ? mid.high : mid.low, is_high};
            bool changed = false;
            if (s.count > 0 && s.pivots[s.count - 1].is_high == is_high) {
                PitchforkPivot& last = s.pivots[s.count - 1];
                if (is_high ? p.price > last.price : p.price < last.price) {
                    last = p;
                    changed = true;
                }
            } else {
                s.pivots[s.count++] = p;
                changed = true;
                if (s.count == 4) {
                    for (std::size_t i = 1; i < 4; ++i) s.pivots[i - 1] = s.pivots[i];
                    s.count = 3;
                }
            }
            if (changed && s.count == 3) detail::pitchfork_lines(s);
        }
    }
    if (s.count != 3) return std::nullopt;
    const PitchforkPivot& a = s.pivots[0];
    const double median = (static_cast<double>(t) - a.index) * s.slope + a.price;
    const std::array<double, 3> out{median, s.off_hi + median, s.off_lo + median};
    s.last_output = out;
    return out;
}

}  // namespace qx
