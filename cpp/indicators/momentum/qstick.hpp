// Qstick: the simple average of the candle bodies (close - open).
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "indicators/base/sma.hpp"

namespace qx {

struct QstickState {
    SmaState average;
    std::uint64_t period = 0;   // 1 .. MAX_PERIOD

    bool is_ready() const { return average.is_ready(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() { average.reset(); }
};

// 0 -> PeriodZero, above MAX_PERIOD -> InvalidPeriod; then the window.
Result<QstickState> qstick_state_new(std::uint64_t period);

inline std::optional<double> qstick_update(QstickState& s, const Candle& c) {
    return sma_update(s.average, c.close - c.open);
}

// Columns open and close of equal length (the caller checks). A row is a
// candle spanning its open and close, so only a non-finite price can fail
// it; a bad row ends the call with the rows before it applied.
Status qstick_batch(QstickState& s, std::span<const double> open, std::span<const double> close,
                    std::span<double> out);

}  // namespace qx
