// Trend intensity index: the share of positive deviations of the price from
// its simple moving average among all deviations of the last `dev_period`
// averaged inputs, in percent.
#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/running_sum.hpp"
#include "indicators/base/sma.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct TiiState {
    std::optional<double> value;
    WindowRing<double> deviations;   // the last `dev_period` values price - SMA
    SmaState sma;
    std::uint64_t sma_period = 0;    // 1 .. MAX_PERIOD
    std::uint64_t dev_period = 0;    // no upper bound
    // Running sums, re-summed only once overflow has made one non-finite or a
    // deviation that dwarfs every other in the window leaves it.
    double sum_above = 0.0;
    double sum_below = 0.0;          // magnitudes of the negative deviations

    bool is_ready() const { return value.has_value(); }
    // The deviation ring was reserved, so the sum cannot wrap.
    std::uint64_t warmup_period() const { return sma_period + dev_period - 1; }
    std::array<std::uint64_t, 2> periods() const { return {sma_period, dev_period}; }
    void reset() {
        value.reset();
        deviations.clear();
        sma.reset();
        sum_above = 0.0;
        sum_below = 0.0;
    }
};

// Zero in either length -> PeriodZero, then sma_period above MAX_PERIOD ->
// InvalidPeriod; dev_period has no upper bound (its ring is reserved here,
// std::bad_alloc when it cannot be).
Result<TiiState> tii_state_new(std::uint64_t sma_period, std::uint64_t dev_period);

// Always inlined: the batch loops call it once per row and must not pay a call.
[[gnu::always_inline]] inline std::optional<double> tii_update(TiiState& s, double x) {
    const std::optional<double> a = sma_update(s.sma, x);
    if (!a) return std::nullopt;
    const double dev = x - *a;
    double e;
    if (s.deviations.push(dev, e)) {
        if (e > 0.0) {
            s.sum_above = s.sum_above - e;
        } else if (e < 0.0) {
            s.sum_below = s.sum_below + e;
        }
    }
    if (dev > 0.0) {
        s.sum_above = s.sum_above + dev;
    } else if (dev < 0.0) {
        s.sum_below = s.sum_below - dev;
    }
    guard_sums(
        s.deviations, e, dev, abs_magnitude,
        [](const auto& r) {
            return std::array{window_sum(r, [](double v) { return v > 0.0 ? v : 0.0; }),
                              window_sum(r, [](double v) { return v < 0.0 ? -v : 0.0; })};
        },
        s.sum_above, s.sum_below);
    if (s.deviations.size() < s.dev_period) return std::nullopt;
    const double sum = s.sum_below + s.sum_above;
    double out = 50.0;
    if (!(sum <= 0.0)) {
        out = (s.sum_above * 100.0) / sum;
        // A NaN passes the clamp unchanged.
        if (out < 0.0) out = 0.0;
        if (out > 100.0) out = 100.0;
    }
    s.value = out;
    return out;
}

void tii_batch(TiiState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
