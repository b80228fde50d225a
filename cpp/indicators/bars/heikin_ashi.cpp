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
    // Blocks of rows: the checks of a block are gathered into one test
    // without a branch per row, then the steps run; the rows up to a bad one
    // are stepped and the error reported, as the row-by-row loop would.
    constexpr std::size_t BLOCK = 256;
    for (std::size_t b = 0; b < n; b += BLOCK) {
        const std::size_t e = b + BLOCK < n ? b + BLOCK : n;
        bool bad = false;
        for (std::size_t i = b; i < e; ++i) bad |= candle_fails(Candle{po[i], ph[i], pl[i], pc[i], 0.0, 0});
        std::size_t stop = e;
        if (bad) [[unlikely]] {
            stop = b;
            while (!candle_fails(Candle{po[stop], ph[stop], pl[stop], pc[stop], 0.0, 0})) ++stop;
        }
        for (std::size_t i = b; i < stop; ++i) {
            const auto r = heikin_ashi_step(l, po[i], ph[i], pl[i], pc[i]);
            o[4 * i] = r[0];
            o[4 * i + 1] = r[1];
            o[4 * i + 2] = r[2];
            o[4 * i + 3] = r[3];
        }
        if (stop != e) {
            s = l;
            return CoreError::invalid_candle(candle_problem(po[stop], ph[stop], pl[stop], pc[stop], 0.0));
        }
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
