// Chande forecast oscillator: how far the price stands from the least-squares
// line of the last `period` prices at the newest point, in percent of the price.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/linreg_window.hpp"

namespace qx {

struct CfoState {
    std::optional<double> value;   // the last output
    LinRegWindow window;
    std::uint64_t period = 0;      // 2 .. MAX_PERIOD

    // Ready with the first stored output, not when the window fills: a zero
    // price gives no output.
    bool is_ready() const { return value.has_value(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        value.reset();
        window.reset();
    }
};

// 0 -> PeriodZero, above MAX_PERIOD -> InvalidPeriod, 1 -> "linear regression
// needs period >= 2"; then the window's ring is reserved.
Result<CfoState> cfo_state_new(std::uint64_t period);

// A zero price still enters the window but is measured against nothing: the
// last output comes back unchanged (nothing before the first output).
inline std::optional<double> cfo_update(CfoState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    const std::optional<double> f = linreg_update(s.window, x);
    if (!f) return std::nullopt;
    if (x == 0.0) return s.value;
    const double v = ((x - *f) * 100.0) / x;
    s.value = v;
    return v;
}

void cfo_batch(CfoState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
