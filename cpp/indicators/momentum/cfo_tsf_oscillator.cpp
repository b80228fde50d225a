#include "indicators/momentum/cfo_tsf_oscillator.hpp"

#include "core/batch.hpp"
#include "core/period.hpp"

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

void cfo_batch(CfoState& s, std::span<const double> in, std::span<double> out) {
    default_batch(s, in, out, cfo_update);
}

void tsf_oscillator_batch(TsfOscillatorState& s, std::span<const double> in, std::span<double> out) {
    default_batch(s, in, out, tsf_oscillator_update);
}

}  // namespace qx
