// TD moving average: a short and a long simple average of the bar midpoint.
#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/sma.hpp"

namespace qx {

struct TdMovingAverageState {
    std::optional<std::array<double, 2>> last;
    SmaState st1;
    SmaState st2;
    std::uint64_t period_st1 = 0;
    std::uint64_t period_st2 = 0;

    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return period_st2; }
    void reset() {
        last.reset();
        st1.reset();
        st2.reset();
    }
};

// Checks in order: either period 0, period_st1 >= period_st2, then each above MAX_PERIOD.
Result<TdMovingAverageState> td_moving_average_state_new(std::uint64_t period_st1, std::uint64_t period_st2);

[[gnu::always_inline]] inline std::optional<std::array<double, 2>> td_moving_average_step(TdMovingAverageState& s, const Candle& c) {
    const double m = safe_midpoint(c.high, c.low);
    const std::optional<double> a = sma_update(s.st1, m);
    const std::optional<double> b = sma_update(s.st2, m);
    if (!a || !b) return std::nullopt;
    s.last = std::array<double, 2>{*a, *b};
    return s.last;
}

}  // namespace qx
