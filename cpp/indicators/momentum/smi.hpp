// Stochastic momentum index: the distance of the close from the middle of the
// last `period` candles' range, and that range, each smoothed by two
// exponential averages; the smoothed distance as a percentage of half the
// smoothed range (about -100 to +100).
#pragma once
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/ema.hpp"
#include "indicators/momentum/window_extremes.hpp"

namespace qx {

struct SmiState {
    std::optional<double> last_value;
    RangeWindow<false> window;  // highs and lows of `period` candles
    EmaState distance;          // d_period
    EmaState distance2;         // d2_period
    EmaState range;             // d_period
    EmaState range2;            // d2_period
    std::uint64_t period = 0;
    std::uint64_t d_period = 0;
    std::uint64_t d2_period = 0;

    bool is_ready() const { return last_value.has_value(); }
    // period has no upper limit but its window exists in memory.
    std::uint64_t warmup_period() const { return period + d_period + d2_period - 2; }
    void reset() {
        last_value.reset();
        window.clear();
        distance.reset();
        distance2.reset();
        range.reset();
        range2.reset();
    }
};

// Zero lengths first; then the window of `period` candles (no upper limit:
// std::bad_alloc when it cannot be had); then the MAX_PERIOD test of the two
// smoothing lengths.
Result<SmiState> smi_state_new(std::uint64_t period, std::uint64_t d_period, std::uint64_t d2_period);

// The least doubly smoothed range that counts as a range: the smallest normal
// double. A smoothed range gets below it only by decaying (a flat stretch
// after movement shrinks both averages of each side by 1 - alpha a step), and
// there the averages lose bits at every step until their quotient is
// rounding noise (-200 where the distance comes to read minus the range, an
// infinity or NaN where the halved range rounds to 0). Such a range gives
// what a zero range gives. The true quotient has settled long before (both
// sides decay alike), so the value held is the one it keeps. A window's own
// range is 0 or at least that least range unless its prices lie below 2^-969.
inline constexpr double SMI_LEAST_RANGE = std::numeric_limits<double>::min();

// Holds the last value while the doubly smoothed range is not positive, or
// has decayed below SMI_LEAST_RANGE.
inline std::optional<double> smi_update(SmiState& s, const Candle& c) {
    s.window.push(c.high, c.low);
    if (!s.window.full()) return std::nullopt;
    const double hh = s.window.highest();
    const double ll = s.window.lowest();
    const double mid = safe_midpoint(hh, ll);
    const std::optional<double> d1 = ema_update(s.distance, c.close - mid);
    const std::optional<double> r1 = ema_update(s.range, hh - ll);
    const std::optional<double> d2 = ema_chain(s.distance2, d1);
    const std::optional<double> r2 = ema_chain(s.range2, r1);
    if (!d2 || !r2) return std::nullopt;
    if (*r2 < SMI_LEAST_RANGE) return s.last_value;
    const double v = (*d2 * 100.0) / (*r2 * 0.5);
    s.last_value = v;
    return v;
}

// The column batch (high, low, close). Its own entry point because this class
// words its equal-length message differently ("high, low and close must be
// equal length"). Blocks whose rows all pass the candle checks slide the
// window over the block and then run the averages with their states in
// locals, in a copy built with the fused multiply-add instruction where the
// processor has one (the library's fma is a call per use); from the first
// block with a failing row on, the shared candle-column loop runs row by row,
// so that row raises with the rows before it applied. The same doubles and
// the same state as the step.
Status smi_batch(SmiState& s, std::span<const double> high, std::span<const double> low,
                 std::span<const double> close, std::span<double> out);

}  // namespace qx
