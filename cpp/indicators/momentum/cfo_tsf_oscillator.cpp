#include "indicators/momentum/cfo_tsf_oscillator.hpp"

#include "core/period.hpp"
#include "indicators/base/linreg_rows.hpp"

namespace qx {

Result<CfoState> cfo_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    if (period == 1) return CoreError::invalid_period("linear regression needs period >= 2");
    CfoState s;
    s.window = LinRegWindow::with_period(period);
    s.period = period;
    return s;
}

Result<TsfOscillatorState> tsf_oscillator_state_new(std::uint64_t period) {
    if (period < 2) return CoreError::invalid_period("TSF oscillator needs period >= 2");
    if (period > MAX_PERIOD) return max_period_error();
    TsfOscillatorState s;
    s.window = LinRegWindow::with_period(period);
    s.period = period;
    return s;
}

namespace {

// The rows of forecast_oscillator_update: the regression window's batch
// writes the fitted line's value at `at` (the point Fit reads) on every row
// that has one, then each row's price is measured against it as the step
// does, the last output carried over a zero price. A row has a fit exactly
// when its price is finite and the window then holds `period` values (a
// fit may itself be NaN, so the output alone cannot tell).
template <class State>
void oscillator_batch(State& s, std::span<const double> in, std::span<double> out, double at) {
    LinRegWindow& w = s.window;
    std::uint64_t held = w.values.size();
    linreg_rows::regression_batch(w, in, out, linreg_rows::FittedAt{at});
    std::optional<double> value = s.value;
    for (std::size_t k = 0; k < in.size(); ++k) {
        const double x = in[k];
        if (!is_finite(x)) continue;
        if (held < w.period && ++held < w.period) continue;
        if (x == 0.0) {
            out[k] = value ? *value : NO_VALUE;
            continue;
        }
        const double v = ((x - out[k]) * 100.0) / x;
        value = v;
        out[k] = v;
    }
    s.value = value;
}

}  // namespace

void cfo_batch(CfoState& s, std::span<const double> in, std::span<double> out) {
    oscillator_batch(s, in, out, static_cast<double>(s.window.period) + -1.0);
}

void tsf_oscillator_batch(TsfOscillatorState& s, std::span<const double> in, std::span<double> out) {
    oscillator_batch(s, in, out, static_cast<double>(s.window.period));
}

}  // namespace qx
