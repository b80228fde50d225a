// Volatility of volatility: the sample standard deviation of the last
// `vov_window` rolling volatilities, each the sample standard deviation of
// the last `vol_window` log returns. Neither is annualised.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "indicators/volatility/sample_variance_window.hpp"

namespace qx {

struct VolatilityOfVolatilityState {
    std::optional<double> prev_price;
    std::optional<double> value;
    SampleVarianceWindow returns;       // capacity vol_window
    SampleVarianceWindow volatilities;  // capacity vov_window
    std::uint64_t vol_window = 0;
    std::uint64_t vov_window = 0;
    std::uint64_t warmup = 0;  // vol_window + vov_window

    bool is_ready() const { return value.has_value(); }
    std::uint64_t warmup_period() const { return warmup; }
    std::array<std::uint64_t, 2> windows() const { return {vol_window, vov_window}; }
    void reset() {
        prev_price.reset();
        value.reset();
        returns.clear();
        volatilities.clear();
    }
};

// Checks in order: either window 0 (PeriodZero), either window below 2. No
// upper bound: both windows are reserved in full (MemoryError when they
// cannot be).
Result<VolatilityOfVolatilityState> volatility_of_volatility_state_new(std::uint64_t vol_window,
                                                                      std::uint64_t vov_window);

// The step after the price-to-return rule gave the log return r.
[[gnu::always_inline]] inline std::optional<double> volatility_of_volatility_take(VolatilityOfVolatilityState& s, double r) {
    if (!s.returns.push_finite(r)) return std::nullopt;
    s.volatilities.push(s.returns.std_dev());
    if (!s.volatilities.full()) return std::nullopt;
    const double out = s.volatilities.std_dev();
    s.value = out;
    return out;
}

inline std::optional<double> volatility_of_volatility_update(VolatilityOfVolatilityState& s, double price) {
    return on_price_log_return(s.prev_price, price,
                               [&](double r) { return volatility_of_volatility_take(s, r); });
}

void volatility_of_volatility_batch(VolatilityOfVolatilityState& s, std::span<const double> in,
                                    std::span<double> out);

}  // namespace qx
