// Williams %R: where the close lies below the highest high of the last
// `period` candles, as a fraction of their range, on a 0 to -100 scale.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "indicators/momentum/window_extremes.hpp"

namespace qx {

struct WilliamsRState {
    // Among equal highs (lows) the oldest stands for the window, as a scan of
    // the window from its oldest candle finds it.
    RangeWindow<false> window;
    std::uint64_t period = 0;

    bool is_ready() const { return window.full(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() { window.clear(); }
};

Result<WilliamsRState> williams_r_state_new(std::uint64_t period);

// -50 on a window without range; a close at the highest high gives -0.0.
inline std::optional<double> williams_r_update(WilliamsRState& s, const Candle& c) {
    s.window.push(c.high, c.low);
    if (!s.window.full()) return std::nullopt;
    const double hh = s.window.highest();
    const double range = hh - s.window.lowest();
    if (range == 0.0) return -50.0;
    return ((hh - c.close) * -100.0) / range;
}

// The column batch (high, low, close). Blocks whose rows all pass the candle
// checks slide the window over the block and then divide two rows at a time;
// from the first block with a failing row on, the shared candle-column loop
// runs row by row, so that row raises with the rows before it applied. The
// same doubles and the same state as the step.
Status williams_r_batch(WilliamsRState& s, std::span<const double> high, std::span<const double> low,
                        std::span<const double> close, std::span<double> out);

}  // namespace qx
