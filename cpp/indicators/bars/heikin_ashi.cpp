#include "indicators/bars/heikin_ashi.hpp"

#include "core/period.hpp"

namespace qx {

Result<HeikinAshiOscillatorState> heikin_ashi_oscillator_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    HeikinAshiOscillatorState s;
    s.ema = EmaState::with_period(period);
    s.period = period;
    return s;
}

Result<SmoothedHeikinAshiState> smoothed_heikin_ashi_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    SmoothedHeikinAshiState s;
    s.open = s.high = s.low = s.close = EmaState::with_period(period);
    s.period = period;
    return s;
}

}  // namespace qx
