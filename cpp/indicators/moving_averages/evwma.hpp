// Elastic volume-weighted moving average: each candle moves the average
// towards its close by the candle's share of the volume of the last `period`
// candles.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/running_sum.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct EvwmaState {
    std::optional<double> value;
    WindowRing<std::pair<double, double>> pairs;  // (close, volume), oldest first
    std::uint64_t period = 0;
    // Kept by adding each new volume and subtracting each dropped one; rebuilt
    // from the window only once overflow has made it non-finite or a volume
    // dwarfing every other in the window has left.
    double sum_volume = 0.0;

    bool is_ready() const { return value.has_value(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        pairs.clear();
        value.reset();
        sum_volume = 0.0;
    }
};

Result<EvwmaState> evwma_state_new(std::uint64_t period);
// Callers pass a finite price and a finite, non-negative volume.
std::optional<double> evwma_update(EvwmaState& s, double price, double volume);
// update(candle): the candle has been validated by the caller.
std::optional<double> evwma_update_candle(EvwmaState& s, const Candle& c);

}  // namespace qx
