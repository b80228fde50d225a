// Acceleration bands: simple moving averages of the high widened upward, of
// the close, and of the low widened downward; the widening grows with the
// candle's range relative to its high plus low.
#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "indicators/base/sma.hpp"

namespace qx {

struct AccelerationBandsState {
    SmaState upper_sma;   // of the widened highs
    SmaState middle_sma;  // of the closes
    SmaState lower_sma;   // of the widened lows
    double factor = 0.0;  // finite, > 0
    std::uint64_t period = 0;

    bool is_ready() const { return middle_sma.is_ready(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        upper_sma.reset();
        middle_sma.reset();
        lower_sma.reset();
    }
};

// factor first, then period 0, then above MAX_PERIOD.
Result<AccelerationBandsState> acceleration_bands_state_new(std::uint64_t period, double factor);

// All three averages step on every candle, upper, middle, lower.
inline std::optional<std::array<double, 3>> acceleration_bands_update(AccelerationBandsState& s, const Candle& c) {
    const double h = c.high;
    const double l = c.low;
    const double sum = h + l;
    const double r = sum == 0.0 ? 0.0 : (h - l) / sum;
    const double up = std::fma(s.factor, r, 1.0) * h;
    const double lo = l * std::fma(-s.factor, r, 1.0);
    const std::optional<double> u = sma_update(s.upper_sma, up);
    const std::optional<double> m = sma_update(s.middle_sma, c.close);
    const std::optional<double> d = sma_update(s.lower_sma, lo);
    if (!(u && m && d)) return std::nullopt;
    return std::array<double, 3>{*u, *m, *d};
}

// The column batch (high, low, close): the row loop, in the copy built for
// processors with fused multiply-add where there is one (the library's fma
// is a call per use; the instruction gives the same doubles), with the state
// held in a local meanwhile.
Status acceleration_bands_batch(AccelerationBandsState& s, std::span<const double> high, std::span<const double> low,
                                std::span<const double> close, Rows<3> out);

}  // namespace qx
