// Volume-weighted moving average over the last `period` (price, volume) pairs.
// Embedded by VolumeWeightedMacd. Callers pass finite prices and finite,
// non-negative volumes.
//
// The three sums are rebuilt every `period` pairs; between rebuilds they keep
// the rounding residue of the pairs that have left, so a window whose volumes
// are all zero can hold a positive volume sum of 1e-17 and read a ratio of
// residues (0.0 for prices near 10) where its stated value is the plain mean
// of its prices. The run of zero volumes up to the newest pair tells that
// window apart (one no longer than the run); it is read only there, so every
// other row keeps its bits.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "indicators/base/zero_run.hpp"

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
    ZeroRun zero_volumes;           // zero volumes in a row, up to the newest pair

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
        zero_volumes.clear();
    }
};

// 0 -> PeriodZero, above MAX_PERIOD -> InvalidPeriod; then the ring.
Result<VwmaState> vwma_state_new(std::uint64_t period);
// Every `period` steps: the three sums again from the window, oldest first.
void vwma_resum(VwmaState& s);
inline std::optional<double> vwma_update(VwmaState& s, double price, double volume) {
    const std::uint64_t n = s.period;
    if (s.len == n) {
        const double q = s.prices[s.start];
        const double w = s.volumes[s.start];
        s.sum_pv = s.sum_pv - q * w;
        s.sum_volume = s.sum_volume - w;
        s.sum_price = s.sum_price - q;
        s.start += 1;
        if (s.start == n) s.start = 0;
        s.len -= 1;
    }
    std::uint64_t slot = s.start + s.len;
    if (slot >= n) slot -= n;
    s.prices[slot] = price;
    s.volumes[slot] = volume;
    s.len += 1;
    s.sum_volume = volume + s.sum_volume;
    s.sum_price = price + s.sum_price;
    s.sum_pv = (price * volume) + s.sum_pv;
    s.since_resum += 1;
    s.zero_volumes.push(volume);
    if (s.since_resum >= n) vwma_resum(s);
    if (s.len < n) return std::nullopt;
    double v = s.sum_volume > 0.0 ? s.sum_pv / s.sum_volume : s.sum_price / static_cast<double>(n);
    if (s.zero_volumes.covers(n)) [[unlikely]]
        v = s.sum_price / static_cast<double>(n);
    s.last = v;
    return v;
}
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
