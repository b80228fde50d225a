// Time-series-forecast oscillator: how far the price stands from the
// least-squares line of the last `period` prices one step beyond the newest
// point, in percent of the price.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/linreg_window.hpp"

namespace qx {

struct TsfOscillatorState {
    std::optional<double> value;   // the last output
    LinRegWindow window;
    std::uint64_t period = 0;      // 2 .. MAX_PERIOD

    // Ready with the first stored output (a zero price gives none).
    bool is_ready() const { return value.has_value(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        value.reset();
        window.reset();
    }
};

// period < 2 (0 included) -> "TSF oscillator needs period >= 2", then above
// MAX_PERIOD -> InvalidPeriod; then the window's ring is reserved.
Result<TsfOscillatorState> tsf_oscillator_state_new(std::uint64_t period);

// A zero price enters the window and gives the last output back unchanged.
inline std::optional<double> tsf_oscillator_update(TsfOscillatorState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    const std::optional<double> f = tsf_update(s.window, x);
    if (!f) return std::nullopt;
    if (x == 0.0) return s.value;
    const double v = ((x - *f) * 100.0) / x;
    s.value = v;
    return v;
}

void tsf_oscillator_batch(TsfOscillatorState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
