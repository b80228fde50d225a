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

struct RealizedVolatilityState {
    std::optional<double> prev_price;
    std::optional<double> value;
    WindowRing<double> returns;
    double sum_sq = 0.0;
    std::uint64_t since_resum = 0;
    std::uint64_t period = 0;

    bool is_ready() const { return value.has_value(); }
    std::uint64_t warmup_period() const { return period + 1; }  // period <= MAX_PERIOD
    void reset() {
        prev_price.reset();
        value.reset();
        returns.clear();
        sum_sq = 0.0;
        since_resum = 0;
    }
};

// period 0 -> PeriodZero; above MAX_PERIOD -> InvalidPeriod. Period 1 is valid.
Result<RealizedVolatilityState> realized_volatility_state_new(std::uint64_t period);

inline std::optional<double> realized_volatility_update(RealizedVolatilityState& s, double price) {
    const std::optional<double> r = price_log_return(s.prev_price, price);
    if (!r) return std::nullopt;
    double gone;
    if (s.returns.push(*r, gone)) s.sum_sq = s.sum_sq - gone * gone;
    s.sum_sq = *r * *r + s.sum_sq;
    // Re-summed exactly on the push that fills the ring and every `period`
    // pushes after it.
    if (++s.since_resum == s.period) {
        double acc = -0.0;
        s.returns.for_each([&](double v) { acc = acc + v * v; });
        s.sum_sq = acc;
        s.since_resum = 0;
    }
    if (!s.returns.full()) return std::nullopt;
    const double out = std::sqrt(std::max(s.sum_sq, 0.0));
    s.value = out;
    return out;
}

void realized_volatility_batch(RealizedVolatilityState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
