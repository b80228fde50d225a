// MurreyMathLines: the range of the last `period` bars, from the lowest low to
// the highest high, cut into eighths; the nine levels from the top (mm8_8)
// down to the bottom (mm0_8). Plain eighths: no rounding to a price grid.
#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/period.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct MurreyMathLinesState {
    std::optional<std::array<double, 9>> last_output;
    WindowRing<double> highs;
    WindowRing<double> lows;
    std::uint64_t period = 0;
    // The window's highest high and lowest low, carried from bar to bar and
    // found again by a pass over the ring (oldest first, strict compares) only
    // when the value leaving is the one held.
    double hh = -std::numeric_limits<double>::infinity();
    double ll = std::numeric_limits<double>::infinity();

    void reset() {
        last_output.reset();
        highs.clear();
        lows.clear();
        hh = -std::numeric_limits<double>::infinity();
        ll = std::numeric_limits<double>::infinity();
    }
    bool is_ready() const { return last_output.has_value(); }
    std::uint64_t warmup_period() const { return period; }
};

inline Result<MurreyMathLinesState> murrey_math_lines_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    MurreyMathLinesState s;
    s.period = period;
    s.highs = WindowRing<double>(period);
    s.lows = WindowRing<double>(period);
    return s;
}

namespace detail {
[[gnu::noinline]] inline double window_max(const WindowRing<double>& w) {
    double m = -std::numeric_limits<double>::infinity();
    w.for_each([&](double v) { m = v > m ? v : m; });
    return m;
}
[[gnu::noinline]] inline double window_min(const WindowRing<double>& w) {
    double m = std::numeric_limits<double>::infinity();
    w.for_each([&](double v) { m = v < m ? v : m; });
    return m;
}
}  // namespace detail

inline std::optional<std::array<double, 9>> murrey_math_lines_update(MurreyMathLinesState& s, const Candle& c) {
    double left = 0.0;
    if (s.highs.push(c.high, left) && left == s.hh) {
        s.hh = detail::window_max(s.highs);
    } else if (c.high > s.hh) {
        s.hh = c.high;
    }
    if (s.lows.push(c.low, left) && left == s.ll) {
        s.ll = detail::window_min(s.lows);
    } else if (c.low < s.ll) {
        s.ll = c.low;
    }
    if (!s.highs.full()) return std::nullopt;
    const double hh = s.hh, ll = s.ll;
    const double step = (hh - ll) * 0.125;
    // The bottom is the lowest low itself: a range that overflows would
    // otherwise give 0 x inf = NaN there.
    const double bottom = std::isinf(step) ? ll : ll + 0.0 * step;
    const std::array<double, 9> out{ll + 8.0 * step, ll + 7.0 * step, ll + 6.0 * step, ll + 5.0 * step, ll + 4.0 * step,
                                    ll + 3.0 * step, ll + 2.0 * step, ll + 1.0 * step, bottom};
    s.last_output = out;
    return out;
}

}  // namespace qx
