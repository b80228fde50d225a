// Chaikin volatility: the percentage rate of change, over `roc_period` steps,
// of an exponential average of the candle range high - low.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "indicators/base/ema.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct ChaikinVolatilityState {
    EmaState ema;
    WindowRing<double> roc_window;  // the last roc_period + 1 finite averages
    std::uint64_t ema_period = 0;
    std::uint64_t roc_period = 0;

    bool is_ready() const { return roc_window.full(); }
    std::uint64_t warmup_period() const { return ema_period + roc_period; }
    std::array<std::uint64_t, 2> periods() const { return {ema_period, roc_period}; }
    void reset() {
        ema.reset();
        roc_window.clear();
    }
};

// Checks, in order: ema_period 0, above MAX_PERIOD; roc_period 0, above MAX_PERIOD.
Result<ChaikinVolatilityState> chaikin_volatility_state_new(std::uint64_t ema_period, std::uint64_t roc_period);

// A non-finite range (the difference of two finite prices can overflow)
// gives nothing and changes nothing.
inline std::optional<double> chaikin_volatility_update(ChaikinVolatilityState& s, double high, double low) {
    const double r = high - low;
    const auto avg = ema_update(s.ema, r);
    if (!avg || !is_finite(*avg)) return std::nullopt;
    s.roc_window.push(*avg);
    if (!s.roc_window.full()) return std::nullopt;
    const double old = s.roc_window.oldest();
    if (old == 0.0) return 0.0;
    return (*avg - old) / old * 100.0;
}

inline std::optional<double> chaikin_volatility_update_candle(ChaikinVolatilityState& s, const Candle& c) {
    return chaikin_volatility_update(s, c.high, c.low);
}

// The column batch: row i is what the step gives for the candle (low, high,
// low, low, volume 0), NaN where it gives nothing. The rows before the first
// candle that fails are taken; that candle's first failing check is the
// error, with the state as the step leaves it after those rows. Columns are
// equally long (the caller checked, with its own text).
Status chaikin_volatility_column_batch(ChaikinVolatilityState& s, std::span<const double> high,
                                       std::span<const double> low, std::span<double> out);

}  // namespace qx
