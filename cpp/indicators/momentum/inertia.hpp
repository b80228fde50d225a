// Inertia: the least-squares fitted value, at the newest point, of the last
// `linreg_period` values of the relative volatility index of the closes.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/simd.hpp"
#include "indicators/base/linreg_window.hpp"
#include "indicators/base/rvi_volatility.hpp"

namespace qx {

struct InertiaState {
    RviVolatilityState rvi;
    LinRegWindow window;
    std::uint64_t rvi_period = 0;
    std::uint64_t linreg_period = 0;

    bool is_ready() const { return window.is_full(); }
    // The index starts with close 2 * rvi_period - 1; the window then needs
    // linreg_period of its values. Both periods are at most 2^24.
    std::uint64_t warmup_period() const { return linreg_period + 2 * rvi_period - 2; }
    void reset() {
        rvi.reset();
        window.reset();
    }
};

// In order: rvi_period 0, linreg_period 0 (PeriodZero); the index state's own
// checks (above MAX_PERIOD, then "RVI period must be >= 2"); linreg_period 1
// ("linear regression needs period >= 2"), then above MAX_PERIOD.
Result<InertiaState> inertia_state_new(std::uint64_t rvi_period, std::uint64_t linreg_period);

// Only the close is read; candles are valid, so it is finite.
[[gnu::always_inline]] inline std::optional<double> inertia_step(InertiaState& s, const Candle& c) {
    const std::optional<double> r = rvi_volatility_update(s.rvi, c.close);
    if (!r) return std::nullopt;
    return linreg_update(s.window, *r);
}

namespace detail {
// inertia_step on a close, NaN when it gives no value (a value never is NaN:
// the window only takes finite index values, which lie in 0 .. 100). One copy
// is built for processors with fused multiply-add: the index's two fma per
// step are then the instruction (the very same doubles) instead of two library
// calls with the registers saved around them.
double inertia_step_hw_fma(InertiaState& s, double close);
double inertia_step_base(InertiaState& s, double close);
}  // namespace detail

// The step by the copy for this processor; the value comes back in a
// register and becomes an optional only here.
[[gnu::always_inline]] inline std::optional<double> inertia_update(InertiaState& s, const Candle& c) {
    const double v = simd_level() != SimdLevel::Scalar ? detail::inertia_step_hw_fma(s, c.close)
                                                       : detail::inertia_step_base(s, c.close);
    if (v != v) return std::nullopt;
    return v;
}

// Columns open, high, low, close of equal length (the caller checks), each
// row checked as a candle with volume 0; a bad row ends the call with the
// rows before it applied.
Status inertia_batch(InertiaState& s, std::span<const double> open, std::span<const double> high,
                     std::span<const double> low, std::span<const double> close, std::span<double> out);

}  // namespace qx
