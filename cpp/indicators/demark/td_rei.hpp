// TD range expansion index: each bar's move of high and low against the bar
// two back, counted only when one of two qualifying tests on the bars around
// it holds, over all such movement in the last `period` bars, in [-100, 100].
#pragma once
#include <cmath>
#include <cstdint>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "indicators/demark/td_bar.hpp"
#include "indicators/demark/td_window_sums.hpp"

namespace qx {

struct TdReiState {
    std::optional<double> last;
    WindowRing<TdBar> history;    // the eight candles before the current one, oldest first
    WindowRing<TdTermPair> terms;    // (numerator, magnitude) of the last `period` bars
    std::uint64_t period = 0;

    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return period + 8; }
    std::optional<double> value() const { return last; }
    void reset() {
        last.reset();
        history.clear();
        terms.clear();
    }
};

Result<TdReiState> td_rei_state_new(std::uint64_t period);

[[gnu::always_inline]] inline std::optional<double> td_rei_step(TdReiState& s, const Candle& c) {
    const TdBar bar{c.high, c.low, c.close};
    if (!s.history.full()) {
        s.history.push(bar);
        return std::nullopt;
    }
    // k bars ago sits at 8 - k.
    const TdBar& b2 = s.history[6];
    const TdBar& b5 = s.history[3];
    const TdBar& b6 = s.history[2];
    const double c7 = s.history[1].close;
    const double c8 = s.history[0].close;
    // Plain compares combined without short-circuits: no branch on the data.
    const bool backward = ((b2.high >= c7) | (b2.high >= c8)) & ((b2.low <= c7) | (b2.low <= c8));
    const bool overlap = ((c.high >= b5.low) | (c.high >= b6.low)) & ((c.low <= b5.high) | (c.low <= b6.high));
    const double dh = c.high - b2.high;
    const double dl = c.low - b2.low;
    const double numerator = (backward | overlap) ? dh + dl : 0.0;
    const double magnitude = std::fabs(dh) + std::fabs(dl);
    s.terms.push(TdTermPair{numerator, magnitude});
    s.history.push(bar);
    if (!s.terms.full()) return std::nullopt;
    const TdPairSums sum = td_pair_sums(s.terms);
    double v = 0.0;
    if (sum.b != 0.0) {
        v = (sum.a * 100.0) / sum.b;
        // A NaN (from overflowing sums) passes through.
        if (v < -100.0)
            v = -100.0;
        else if (v > 100.0)
            v = 100.0;
    }
    s.last = v;
    return v;
}

}  // namespace qx
