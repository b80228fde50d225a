// PivotReversal: remembers the level of the latest pivot high and pivot low
// (a centre bar whose high, or low, is strictly beyond every other bar of a
// window of `left` bars before and `right` after it) and signals +1.0 when the
// close crosses above the pivot-high level, -1.0 when it crosses below the
// pivot-low level, 0.0 otherwise.
#pragma once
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

struct PivotReversalState {
    std::optional<double> pivot_high;
    std::optional<double> pivot_low;
    std::optional<double> prev_close;
    std::optional<double> last_output;
    WindowRing<HighLowBar> window;  // the last left + right + 1 bars, oldest first
    std::uint64_t left = 0;
    std::uint64_t right = 0;
    std::uint64_t span = 0;  // left + right + 1

    void reset() {
        pivot_high.reset();
        pivot_low.reset();
        prev_close.reset();
        last_output.reset();
        window.clear();
    }
    bool is_ready() const { return last_output.has_value(); }
    std::uint64_t warmup_period() const { return span; }
};

// No upper bound on left or right: a window length that cannot be represented,
// or storage that cannot be had, is an allocation failure (MemoryError).
inline Result<PivotReversalState> pivot_reversal_state_new(std::uint64_t left, std::uint64_t right) {
    if (left == 0 || right == 0) return CoreError::period_zero();
    PivotReversalState s;
    s.left = left;
    s.right = right;
    s.span = checked_add(checked_add(left, right), 1);
    s.window = WindowRing<HighLowBar>(s.span);
    return s;
}

[[gnu::always_inline]] inline std::optional<double> pivot_reversal_update(PivotReversalState& s, const Candle& c) {
    s.window.push({c.high, c.low});
    if (!s.window.full()) {
        s.prev_close = c.close;
        return std::nullopt;
    }
    const std::size_t centre = static_cast<std::size_t>(s.left);
    const HighLowBar mid = s.window[centre];
    bool is_high = true, is_low = true;
    strict_extremes(s.window, centre, mid, is_high, is_low);
    if (is_high) s.pivot_high = mid.high;
    if (is_low) s.pivot_low = mid.low;
    double signal = 0.0;
    if (s.pivot_high && s.prev_close && *s.prev_close <= *s.pivot_high && *s.pivot_high < c.close) signal = 1.0;
    if (s.pivot_low && s.prev_close && c.close < *s.pivot_low && *s.pivot_low <= *s.prev_close) signal = -1.0;
    s.prev_close = c.close;
    s.last_output = signal;
    return signal;
}

}  // namespace qx
