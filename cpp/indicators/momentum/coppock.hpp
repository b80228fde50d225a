// Coppock curve: the sum of a long and a short percentage rate of change,
// smoothed by a linearly weighted moving average.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "indicators/base/wma.hpp"
#include "indicators/momentum/mom_roc.hpp"

namespace qx {

struct CoppockState {
    RocState long_rate;
    RocState short_rate;
    std::optional<double> last;
    WmaState wma;  // over the summed rates
    std::uint64_t roc_long = 0, roc_short = 0, wma_period = 0;

    void reset() {
        long_rate.reset();
        short_rate.reset();
        last.reset();
        wma.reset();
    }
    bool is_ready() const { return last.has_value(); }
    // Both rates exist from input max(lags) + 1; the average then needs
    // wma_period sums. Each length is at most MAX_PERIOD: no wrap.
    std::uint64_t warmup_period() const { return std::max(roc_long, roc_short) + wma_period; }
    std::optional<double> value() const { return last; }
    std::array<std::uint64_t, 3> periods() const { return {roc_long, roc_short, wma_period}; }
};

// All three 0 -> PeriodZero first; then roc_long, roc_short, wma_period above
// MAX_PERIOD -> InvalidPeriod, in that order.
Result<CoppockState> coppock_state_new(std::uint64_t roc_long, std::uint64_t roc_short, std::uint64_t wma_period);
std::optional<double> coppock_update(CoppockState& s, double x);
// Exact batch: bit for bit the per-element step.
void coppock_batch(CoppockState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
