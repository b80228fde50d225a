// Volume-weighted moving average over the last `period` (price, volume) pairs.
// Embedded by VolumeWeightedMacd. Callers pass finite prices and finite,
// non-negative volumes.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/candle.hpp"
#include "core/core_error.hpp"

namespace qx {

struct VwmaState {
    std::optional<double> last;
    std::vector<double> prices;   // ring of `period` pairs, split in two arrays
    std::vector<double> volumes;
    std::uint64_t start = 0;      // slot of the oldest pair
    std::uint64_t len = 0;        // pairs held
    std::uint64_t period = 0;
    double sum_pv = 0.0;
    double sum_volume = 0.0;
    double sum_price = 0.0;
    std::uint64_t since_resum = 0;  // the three sums are always rebuilt together

    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        last.reset();
        start = 0;
        len = 0;
        sum_pv = 0.0;
        sum_volume = 0.0;
        sum_price = 0.0;
        since_resum = 0;
    }
};

// 0 -> PeriodZero, above MAX_PERIOD -> InvalidPeriod; then the ring.
Result<VwmaState> vwma_state_new(std::uint64_t period);
std::optional<double> vwma_update(VwmaState& s, double price, double volume);
// update(candle): the close and volume of a validated candle.
inline std::optional<double> vwma_update_candle(VwmaState& s, const Candle& c) {
    return vwma_update(s, c.close, c.volume);
}
// Close and volume columns of equal length (the caller checks). Each row is
// checked (finite close, finite volume, volume >= 0) before it is stepped; the
// first bad row fails with InvalidCandle after the earlier rows were applied.
Status vwma_batch(VwmaState& s, std::span<const double> close, std::span<const double> volume,
                  std::span<double> out);

}  // namespace qx
