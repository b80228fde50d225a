// Realized volatility: the square root of the sum of the last `period`
// squared log returns (neither annualised nor in percent).
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "indicators/base/window_ring.hpp"
#include "indicators/volatility/sample_variance_window.hpp"

namespace qx {

// The running sum is of the squared returns held.
using RealizedVolatilityState = ReturnSumWindow;

// period 0 -> PeriodZero; above MAX_PERIOD -> InvalidPeriod. Period 1 is valid.
Result<RealizedVolatilityState> realized_volatility_state_new(std::uint64_t period);

inline std::optional<double> realized_volatility_update(RealizedVolatilityState& s, double price) {
    const std::optional<double> r = price_log_return(s.prev_price, price);
    if (!r) return std::nullopt;
    double gone;
    if (s.returns.push(*r, gone)) s.sum = s.sum - gone * gone;
    s.sum = *r * *r + s.sum;
    // Re-summed exactly on the push that fills the ring and every `period`
    // pushes after it.
    if (++s.since_resum == s.period) {
        double acc = -0.0;
        s.returns.for_each([&](double v) { acc = acc + v * v; });
        s.sum = acc;
        s.since_resum = 0;
    }
    if (!s.returns.full()) return std::nullopt;
    const double out = std::sqrt(std::max(s.sum, 0.0));
    s.value = out;
    return out;
}

void realized_volatility_batch(RealizedVolatilityState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
