// RegimeLabel: the sample standard deviation of the last `vol_period` log
// returns, labelled against the quartiles of the last `lookback` such
// volatilities: -1.0 below the lower quartile (calm), +1.0 above the upper one
// (turbulent), 0.0 between. The returns are summed about a pivot that moves
// to the window mean every `vol_period` returns (a shifted-moment window): a
// window of returns that has just turned all equal (a flat stretch of prices:
// all zero) is summed again about that value, so its volatility is exactly 0,
// not the residue of the returns that have left.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/core_error.hpp"
#include "indicators/base/window_ring.hpp"
#include "indicators/volatility/sample_variance_window.hpp"

namespace qx {

// Where a quartile of `lookback` sorted values lies: s[index], plus the step
// to the next value times `fraction` unless the place is the last value.
struct QuartilePlace {
    std::size_t index = 0;
    double fraction = 0.0;
    bool at_end = false;
};

struct RegimeLabelState {
    std::optional<double> prev_price;  // the last accepted price
    std::optional<double> last_label;  // its presence is the ready flag
    SampleVarianceWindow returns;      // the last `vol_period` log returns and their sums
    WindowRing<double> volatilities;   // the last `lookback` volatilities, in arrival order
    std::vector<double> sorted;        // the same volatilities, ascending
    std::uint64_t vol_period = 0;
    std::uint64_t lookback = 0;
    QuartilePlace lower_quartile, upper_quartile;  // fixed by `lookback`

    void reset();
    bool is_ready() const { return last_label.has_value(); }
    std::uint64_t warmup_period() const { return vol_period + lookback; }
};

// vol_period below 2, above MAX_PERIOD; lookback below 2, above MAX_PERIOD;
// then the windows are reserved.
Result<RegimeLabelState> regime_label_state_new(std::uint64_t vol_period, std::uint64_t lookback);

// Prices that are not finite and above zero give nothing and change nothing;
// the log return of two accepted prices is always finite (log_ratio).
std::optional<double> regime_label_update(RegimeLabelState& s, double x);
void regime_label_batch(RegimeLabelState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
