#include "indicators/bars/heikin_ashi.hpp"

#include "core/period.hpp"

namespace qx {

Status heikin_ashi_columns(HeikinAshiState& s, std::span<const double> open, std::span<const double> high,
                           std::span<const double> low, std::span<const double> close, Rows<4> out) {
    const std::size_t n = open.size();
    if (high.size() != n || low.size() != n || close.size() != n || out.rows() != n)
        internal_error("every column must be equally long");
    const double* po = open.data();
    const double* ph = high.data();
    const double* pl = low.data();
    const double* pc = close.data();
    double* o = out.data.data();
    HeikinAshiState l = s;
    for (std::size_t i = 0; i < n; ++i) {
        const Candle c{po[i], ph[i], pl[i], pc[i], 0.0, 0};
        if (candle_fails(c)) [[unlikely]] {
            s = l;
            return CoreError::invalid_candle(candle_problem(c.open, c.high, c.low, c.close, c.volume));
        }
        const auto r = heikin_ashi_step(l, c.open, c.high, c.low, c.close);
        o[4 * i] = r[0];
        o[4 * i + 1] = r[1];
        o[4 * i + 2] = r[2];
        o[4 * i + 3] = r[3];
    }
    s = l;
    return Status::ok();
}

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
