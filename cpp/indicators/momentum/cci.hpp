// Commodity channel index: the distance of the typical price from the mean of
// the last `period` typical prices, in units of 0.015 times their mean absolute
// deviation; and StochasticCCI, where the CCI lies in the range of its last
// `period` values (0 to 100).
#pragma once
#include <cstdint>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "indicators/base/window_ring.hpp"
#include "indicators/momentum/window_extremes.hpp"

namespace qx {

struct CciState {
    WindowRing<double> typical;  // `period` typical prices, oldest first
    std::uint64_t period = 0;
    double factor = 0.015;
    double sum = 0.0;            // running sum of `typical`
    std::uint64_t since_resum = 0;

    bool is_ready() const { return typical.full(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        typical.clear();
        sum = 0.0;
        since_resum = 0;
    }
};

struct StochasticCciState {
    CciState cci;
    // Extremes of the last `period` CCI values. The range is scanned from the
    // largest finite double and its negative, past NaN: each value enters
    // clamped to that start (NaN as the start itself), which gives the same
    // extremes.
    RangeWindow<false> values;
    std::uint64_t period = 0;

    bool is_ready() const { return values.full(); }
    // period <= MAX_PERIOD.
    std::uint64_t warmup_period() const { return 2 * period - 1; }
    void reset() {
        cci.reset();
        values.clear();
    }
};

inline constexpr double CCI_NEAR = 0x1p-40;

// Zero, then MAX_PERIOD; the ring is reserved for `period` values.
Result<CciState> cci_state_new(std::uint64_t period);
Result<StochasticCciState> stochastic_cci_state_new(std::uint64_t period);

// The running sum is rebuilt exactly every `period` updates, warm-up included,
// so the first mean comes from an exact sum, and also once a typical price
// that dwarfs the window has left it (its residue would otherwise shift the
// mean until then). 0 when the mean deviation is 0, and over a flat window
// (every typical price the same), whose mean is its price: the sum of n
// copies divided by n may miss it by an ulp, and every deviation would then
// be that ulp, read as +-66.67. The mean deviation of a flat window is that
// miss, far below CCI_NEAR times the sum (which would have to keep a residue
// of 2^-40 of itself; a typical price that dwarfs the window re-sums it when
// it leaves), and an ordinary window's practically never is: only then is the
// window read again, out of line, for its being flat.
std::optional<double> cci_update(CciState& s, const Candle& c);
// 50 while the CCI window has no range.
std::optional<double> stochastic_cci_update(StochasticCciState& s, const Candle& c);

}  // namespace qx
