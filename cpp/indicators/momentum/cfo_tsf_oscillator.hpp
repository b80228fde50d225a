// How far the price stands from the least-squares line of the last `period`
// prices, in percent of the price: at the newest point (CFO, the Chande
// forecast oscillator) or one step beyond it (TsfOscillator).
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/linreg_window.hpp"

namespace qx {

// `Fit` reads the line from the window after the price went in: linreg_update
// (the fitted value) or tsf_update (the forecast).
template <std::optional<double> (*Fit)(LinRegWindow&, double)>
struct ForecastOscillatorState {
    std::optional<double> value;  // the last output
    LinRegWindow window;
    std::uint64_t period = 0;  // 2 .. MAX_PERIOD

    // Ready with the first stored output, not when the window fills: a zero
    // price gives no output.
    bool is_ready() const { return value.has_value(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        value.reset();
        window.reset();
    }
};

// A zero price still enters the window but is measured against nothing: the
// last output comes back unchanged (nothing before the first output).
template <std::optional<double> (*Fit)(LinRegWindow&, double)>
inline std::optional<double> forecast_oscillator_update(ForecastOscillatorState<Fit>& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    const std::optional<double> f = Fit(s.window, x);
    if (!f) return std::nullopt;
    if (x == 0.0) return s.value;
    const double v = ((x - *f) * 100.0) / x;
    s.value = v;
    return v;
}

using CfoState = ForecastOscillatorState<&linreg_update>;
using TsfOscillatorState = ForecastOscillatorState<&tsf_update>;

// 0 -> PeriodZero, above MAX_PERIOD -> InvalidPeriod, 1 -> "linear regression
// needs period >= 2"; then the window's ring is reserved.
Result<CfoState> cfo_state_new(std::uint64_t period);
inline std::optional<double> cfo_update(CfoState& s, double x) { return forecast_oscillator_update(s, x); }
void cfo_batch(CfoState& s, std::span<const double> in, std::span<double> out);

// period < 2 (0 included) -> "TSF oscillator needs period >= 2", then above
// MAX_PERIOD -> InvalidPeriod; then the window's ring is reserved.
Result<TsfOscillatorState> tsf_oscillator_state_new(std::uint64_t period);
inline std::optional<double> tsf_oscillator_update(TsfOscillatorState& s, double x) {
    return forecast_oscillator_update(s, x);
}
void tsf_oscillator_batch(TsfOscillatorState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
