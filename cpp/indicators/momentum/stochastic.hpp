// Fast stochastic oscillator: where the close lies in the high-low range of the
// last k_period candles (%K, 0 to 100), with its simple average %D.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "indicators/base/sma.hpp"
#include "indicators/momentum/window_extremes.hpp"

namespace qx {

struct StochasticState {
    // Among equal highs (lows) the newest one stands for the window.
    RangeWindow<true> window;  // k_period candles
    SmaState d_average;        // %D, fed with every %K
    std::uint64_t k_period = 0;
    std::uint64_t d_period = 0;

    bool is_ready() const { return d_average.filled == d_period; }
    // k_period has no upper limit, but its window exists in memory, so the sum
    // stays far below 2^64.
    std::uint64_t warmup_period() const { return k_period + d_period - 1; }
    std::array<std::uint64_t, 2> periods() const { return {k_period, d_period}; }
    void reset() {
        window.clear();
        d_average.reset();
    }
};

// Zero lengths first; then the window of k_period candles is allocated (no upper
// limit: an unrepresentable or failed allocation is std::bad_alloc); then the
// MAX_PERIOD test of d_period.
Result<StochasticState> stochastic_state_new(std::uint64_t k_period, std::uint64_t d_period);

// (%K, %D), or nothing until %D exists. %K is 50 on a window without range.
// Always inlined: the column loop calls it once per row.
[[gnu::always_inline]] inline std::optional<std::array<double, 2>> stochastic_update(StochasticState& s,
                                                                                  const Candle& c) {
    s.window.push(c.high, c.low);
    if (!s.window.full()) return std::nullopt;
    const double hh = s.window.highest();
    const double ll = s.window.lowest();
    const double range = hh - ll;
    const double k = range == 0.0 ? 50.0 : ((c.close - ll) * 100.0) / range;
    const std::optional<double> d = sma_update(s.d_average, k);
    if (!d) return std::nullopt;
    return std::array<double, 2>{k, *d};
}

// The column batch (high, low, close) into rows of (%K, %D). Blocks whose rows
// all pass the candle checks slide the window over the block and divide two
// rows at a time before %D takes the rows' %K in order; from the first block
// with a failing row on, the shared candle-column loop runs row by row, so
// that row raises with the rows before it applied. The same doubles and the
// same state as the step.
Status stochastic_batch(StochasticState& s, std::span<const double> high, std::span<const double> low,
                        std::span<const double> close, Rows<2> out);

}  // namespace qx
