// Realized volatility: the square root of the sum of the last `period`
// squared log returns (neither annualised nor in percent).
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "indicators/base/window_ring.hpp"
#include "indicators/base/zero_run.hpp"
#include "indicators/volatility/sample_variance_window.hpp"

namespace qx {

// The running sum is of the squared returns held. It is re-summed every
// `period` pushes; between re-summations it keeps the rounding residue of the
// squares that have left, so a window of zero returns (a price standing
// still) can hold 1e-20 and read its square root, 1e-10, where its stated
// value is 0. The run of zero squares up to the newest tells that window
// apart; it is read only there, so every other row keeps its bits.
struct RealizedVolatilityState : ReturnSumWindow {
    ZeroRun zero_squares;  // zero squared returns in a row, up to the newest

    void reset() {
        ReturnSumWindow::reset();
        zero_squares.clear();
    }
};

// period 0 -> PeriodZero; above MAX_PERIOD -> InvalidPeriod. Period 1 is valid.
Result<RealizedVolatilityState> realized_volatility_state_new(std::uint64_t period);

inline std::optional<double> realized_volatility_update(RealizedVolatilityState& s, double price) {
    // A return is 0 exactly when the price repeats the one before (the
    // quotient of two different doubles is not 1): known before the log.
    const bool repeat = s.prev_price.has_value() && price == *s.prev_price;
    const std::optional<double> r = price_log_return(s.prev_price, price);
    if (!r) return std::nullopt;
    s.zero_squares.extend(repeat);
    double gone;
    if (s.returns.push(*r, gone)) s.sum = s.sum - gone * gone;
    s.sum = *r * *r + s.sum;
    // Re-summed exactly on the push that fills the ring and every `period`
    // pushes after it.
    if (++s.since_resum == s.period) {
        double acc = -0.0;
        s.returns.for_each([&](double v) { acc = acc + v * v; });
        s.sum = acc;
        s.since_resum = 0;
    }
    if (!s.returns.full()) return std::nullopt;
    const double sum = s.zero_squares.held(s.period, s.sum);
    const double out = std::sqrt(std::max(sum, 0.0));
    s.value = out;
    return out;
}

void realized_volatility_batch(RealizedVolatilityState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
