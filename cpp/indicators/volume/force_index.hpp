// Force index: the close's change times the volume, smoothed by an
// exponential average seeded with the mean of its first `period` forces.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/ema.hpp"

namespace qx {

struct ForceIndexState {
    std::optional<double> prev_close;
    EmaState avg;
    std::uint64_t period = 0;

    bool is_ready() const { return avg.seeded; }
    std::uint64_t warmup_period() const { return period + 1; }
    void reset() {
        prev_close.reset();
        avg.reset();
    }
};

Result<ForceIndexState> force_index_state_new(std::uint64_t period);

// An overflowed force gives nothing and leaves the average; the close still
// moves on, so the next force is measured from it.
inline std::optional<double> force_index_update(ForceIndexState& s, const Candle& c) {
    if (!s.prev_close) {
        s.prev_close = c.close;
        return std::nullopt;
    }
    const double raw = (c.close - *s.prev_close) * c.volume;
    s.prev_close = c.close;
    return ema_update(s.avg, raw);
}

// batch(close, volume): rows of force_index_update over the columns, the first
// bad row's candle error after the rows before it.
Status force_index_batch(ForceIndexState& s, std::span<const double> close, std::span<const double> volume,
                         std::span<double> out);

}  // namespace qx
