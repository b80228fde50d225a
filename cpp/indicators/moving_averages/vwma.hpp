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
//
// A pair whose terms dwarf every pair kept (a bad print of price and volume)
// leaves its rounding residue in the sums when it leaves; they are then taken
// again from the window at once (guard_dwarfed_by), not at the next rebuild,
// so the average is the window's own from that pair on. The three sums share
// the test, a pair's magnitude being its largest term. The rebuilds keep
// their rhythm, and each notes whether the largest pair it met may dwarf its
// newest: the steps up to the next rebuild make the test, and a batch takes
// them through the step, only when it may (`quiet`).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/running_sum.hpp"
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
    // Steps after a rebuild that need no look at the guard: `period` (up to
    // the next rebuild), or 0 when a pair leaving before then may dwarf the
    // window (a bound of the largest pair the rebuild met exceeds
    // DWARF_RATIO times its newest, which stays until then).
    std::uint64_t quiet = 0;
    ZeroRun zero_volumes;  // zero volumes in a row, up to the newest pair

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
        quiet = period;
        zero_volumes.clear();
    }
};

// The window's pairs read by value: `len` of them from slot `start` of the
// two arrays of `cap` slots, oldest first.
struct VwmaWindow {
    const double* prices;
    const double* volumes;
    std::uint64_t start;
    std::uint64_t len;
    std::uint64_t cap;

    // Calls f(price, volume) for every pair, oldest first: the slots from
    // `start` to the end of the arrays, then those from the first.
    template <class F>
    void for_each(F&& f) const {
        const std::uint64_t first = cap - start < len ? cap - start : len;
        for (std::uint64_t i = start; i < start + first; ++i) f(prices[i], volumes[i]);
        for (std::uint64_t i = 0; i < len - first; ++i) f(prices[i], volumes[i]);
    }
};

// The sums {price * volume, volume, price} of a window, oldest first, from
// -0.0: every rebuild, the rhythm's and the guard's, takes them so.
std::array<double, 3> vwma_window_sums(VwmaWindow w);

// A pair's magnitude to the guard of the three sums: its largest term.
[[gnu::always_inline]] inline double vwma_pair_magnitude(double price, double volume, double pv) {
    return magnitude_of(pv, magnitude_of(price, volume));
}

// The guard, out of the step's way, after the pair (q, w) left and (price,
// volume) came: the sums taken again when the pair that left dwarfs every
// pair kept.
[[gnu::cold]] void vwma_guard(VwmaState& s, double q, double w, double price, double volume);

// 0 -> PeriodZero, above MAX_PERIOD -> InvalidPeriod; then the ring.
Result<VwmaState> vwma_state_new(std::uint64_t period);
// Every `period` steps: the three sums again from the window, oldest first,
// and `quiet`.
void vwma_resum(VwmaState& s);
inline std::optional<double> vwma_update(VwmaState& s, double price, double volume) {
    const std::uint64_t n = s.period;
    double q = 0.0, w = 0.0;  // the pair leaving (none while the window fills)
    if (s.len == n) {
        q = s.prices[s.start];
        w = s.volumes[s.start];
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
    const double pv = price * volume;
    s.sum_volume = volume + s.sum_volume;
    s.sum_price = price + s.sum_price;
    s.sum_pv = pv + s.sum_pv;
    s.since_resum += 1;
    s.zero_volumes.push(volume);
    // A rebuild takes the sums from the window as the guard would.
    if (s.since_resum >= s.quiet) {
        if (s.since_resum >= n)
            vwma_resum(s);
        else
            vwma_guard(s, q, w, price, volume);
    }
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
