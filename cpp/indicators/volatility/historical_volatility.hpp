// Historical volatility: the annualised sample standard deviation of the
// last `period` log returns, in percent.
#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "indicators/volatility/sample_variance_window.hpp"

namespace qx {

struct HistoricalVolatilityState {
    std::optional<double> prev_price;
    std::optional<double> value;
    SampleVarianceWindow returns;
    std::uint64_t period = 0;
    std::uint64_t trading_periods = 0;
    double root_periods = 0.0;  // sqrt(trading_periods)

    bool is_ready() const { return value.has_value(); }
    std::uint64_t warmup_period() const { return period + 1; }  // period <= MAX_PERIOD
    std::array<std::uint64_t, 2> periods() const { return {period, trading_periods}; }
    void reset() {
        prev_price.reset();
        value.reset();
        returns.clear();
    }
};

// Checks in order: period 0, trading_periods 0 (PeriodZero), period 1,
// period above MAX_PERIOD.
Result<HistoricalVolatilityState> historical_volatility_state_new(std::uint64_t period,
                                                                  std::uint64_t trading_periods);

// The value of a full window of returns (SampleVarianceWindow or the batch's
// SampleVarianceRows); `root_periods` is sqrt(trading_periods).
template <class Window>
[[gnu::always_inline]] inline double historical_volatility_of(const Window& w, double root_periods) {
    return (root_periods * w.std_dev()) * 100.0;
}

// The step after the price-to-return rule gave the log return r.
[[gnu::always_inline]] inline std::optional<double> historical_volatility_take(HistoricalVolatilityState& s, double r) {
    if (!s.returns.push_finite(r)) return std::nullopt;
    const double out = historical_volatility_of(s.returns, s.root_periods);
    s.value = out;
    return out;
}

inline std::optional<double> historical_volatility_update(HistoricalVolatilityState& s, double price) {
    return on_price_log_return(s.prev_price, price, [&](double r) { return historical_volatility_take(s, r); });
}

void historical_volatility_batch(HistoricalVolatilityState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
