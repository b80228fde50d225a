// Volatility cone: the current rolling volatility (sample standard deviation
// of the last `window` log returns of the close) placed within the last
// `lookback` such volatilities: (current, minimum, median, maximum,
// percentile rank).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "core/sorted_window.hpp"
#include "indicators/volatility/sample_variance_window.hpp"

namespace qx {

struct VolatilityConeState {
    std::optional<double> prev_close;
    std::optional<std::array<double, 5>> value;
    SampleVarianceWindow returns;  // capacity `window`
    SortedWindow volatilities;     // the last `lookback` volatilities
    std::uint64_t window = 0;
    std::uint64_t lookback = 0;
    std::uint64_t warmup = 0;  // window + lookback

    bool is_ready() const { return value.has_value(); }
    std::uint64_t warmup_period() const { return warmup; }
    std::array<std::uint64_t, 2> windows() const { return {window, lookback}; }
    void reset() {
        prev_close.reset();
        value.reset();
        returns.clear();
        volatilities.clear();
    }
};

// Checks in order: either window 0 (PeriodZero), either below 2. No upper
// bound: every buffer is allocated in full here (MemoryError when it cannot
// be).
Result<VolatilityConeState> volatility_cone_state_new(std::uint64_t window, std::uint64_t lookback);

// The step on a validated candle's close. A close at or below zero repeats
// the last result and changes nothing.
std::optional<std::array<double, 5>> volatility_cone_update(VolatilityConeState& s, const Candle& c);

// The column batch (high, low, close): the candle-column row loop over the
// step, one row of five values per candle.
Status volatility_cone_batch(VolatilityConeState& s, std::span<const double> high, std::span<const double> low,
                             std::span<const double> close, Rows<5> out);

}  // namespace qx
