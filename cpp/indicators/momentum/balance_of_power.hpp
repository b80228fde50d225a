// Balance of power: where the close lies relative to the open, as a fraction
// of the candle's range. Every candle gives a value of its own.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/core_error.hpp"

namespace qx {

struct BalanceOfPowerState {
    bool seen = false;

    bool is_ready() const { return seen; }
    std::uint64_t warmup_period() const { return 1; }
    void reset() { seen = false; }
};

Result<BalanceOfPowerState> balance_of_power_state_new();

// 0 for a candle without range.
inline std::optional<double> balance_of_power_update(BalanceOfPowerState& s, const Candle& c) {
    s.seen = true;
    const double range = c.high - c.low;
    if (range == 0.0) return 0.0;
    return (c.close - c.open) / range;
}

// The column batch (open, high, low, close). Blocks are divided two rows at a
// time with the candle checks done as the rows are read; from the first block with a
// failing row on, the shared candle-column loop runs row by row, so that row
// raises with the rows before it applied. The same doubles as the step.
Status balance_of_power_batch(BalanceOfPowerState& s, std::span<const double> open, std::span<const double> high,
                              std::span<const double> low, std::span<const double> close, std::span<double> out);

}  // namespace qx
