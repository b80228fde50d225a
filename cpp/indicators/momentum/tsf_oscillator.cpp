/*
 * Creates the oscillator's state once its period passes both bounds, and runs a batch through
 * default_batch with tsf_oscillator_update as the step.
 */
#include "indicators/momentum/tsf_oscillator.hpp"

#include "core/batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<TsfOscillatorState> tsf_oscillator_state_new(std::uint64_t period) {
    if (period < 2) return CoreError::invalid_period("TSF oscillator needs period >= 2");
    if (period > MAX_PERIOD) return max_period_error();
    TsfOscillatorState s;
    // The window is sized by the period, which is also kept for warmup_period.
    s.window = LinRegWindow::with_period(period);
    s.period = period;
    return s;
}

void tsf_oscillator_batch(TsfOscillatorState& s, std::span<const double> in, std::span<double> out) {
    default_batch(s, in, out, tsf_oscillator_update);
}

}  // namespace qx
