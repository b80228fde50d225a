// MassIndex: the candle range high - low smoothed by an exponential average,
// that average smoothed again by a second one of the same period, and the
// ratio of the two summed over the last `sum_period` candles.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "core/running_sum.hpp"
#include "indicators/base/ema.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct MassIndexState {
    std::optional<double> last;
    WindowRing<double> ratios;  // the newest sum_period ratios
    EmaState range_avg;
    EmaState double_avg;
    std::uint64_t ema_period = 0;
    std::uint64_t sum_period = 0;
    // Each arrival adds and each eviction subtracts; rebuilt from the window
    // only when overflow has made it non-finite or a ratio dwarfing every
    // other has left.
    double sum = 0.0;

    std::array<std::uint64_t, 2> periods() const { return {ema_period, sum_period}; }
    std::optional<double> value() const { return last; }
    bool is_ready() const { return last.has_value(); }
    // The range average first has a value on candle ema_period, the double
    // average on 2 * ema_period - 1, the sum of sum_period ratios after that.
    std::uint64_t warmup_period() const { return sum_period + 2 * ema_period - 2; }
    void reset() {
        last.reset();
        ratios.clear();
        range_avg.reset();
        double_avg.reset();
        sum = 0.0;
    }
};

// Either period 0 -> PeriodZero; ema_period above MAX_PERIOD -> InvalidPeriod.
// sum_period has no upper bound: a window that cannot be reserved is a
// MemoryError.
Result<MassIndexState> mass_index_state_new(std::uint64_t ema_period, std::uint64_t sum_period);

std::optional<double> mass_index_update(MassIndexState& s, const Candle& c);

// The column batch: the rows of update(candle) over the columns.
Status mass_index_batch(MassIndexState& s, std::span<const double> high, std::span<const double> low,
                        std::span<double> out);

}  // namespace qx
