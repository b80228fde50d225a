/*
 * Builds Heikin-Ashi candles for whole columns of OHLC rows, and makes the oscillator and smoothed
 * Heikin-Ashi states after check_period accepts their period. The column routine copies the state
 * into a local and checks rows a block at a time with validate_ohlcv_columns. It runs each good
 * row through heikin_ashi_step into four output slots and writes the state back before either
 * return, so rows before a bad one stay applied.
 */
#include "indicators/bars/heikin_ashi.hpp"

#include <array>
#include <limits>

#include "core/period.hpp"
#include "core/simd.hpp"

namespace qx {

namespace {
// The volume the OHLC rows stand in with: zero passes both volume checks.
constexpr std::size_t HA_BLOCK = 1024;
// Sized HA_BLOCK, so the k-long volume span taken for any block, a short last one included, never
// reads past it.
const std::array<double, HA_BLOCK> NO_VOLUME{};
}  // namespace

Status heikin_ashi_columns(HeikinAshiState& s, std::span<const double> open, std::span<const double> high,
                           std::span<const double> low, std::span<const double> close, Rows<4> out) {
    constexpr double MAX = std::numeric_limits<double>::max();
    const std::size_t n = open.size();
    // Checked before any pointer is read, as every loop below indexes all four inputs and the
    // output by the same row.
    if (high.size() != n || low.size() != n || close.size() != n || out.rows() != n)
        internal_error("every column must be equally long");
    const double* po = open.data();
    const double* ph = high.data();
    const double* pl = low.data();
    const double* pc = close.data();
    // Four doubles per row: row i fills slots 4*i to 4*i+3 with the open, high, low and close that
    // heikin_ashi_step returns.
    double* o = out.data.data();
    // Only `l` is advanced; `s` takes it at both returns, so after an error it holds the state
    // left by the last good row.
    HeikinAshiState l = s;
    // Blocks of rows checked at once by the vector column check; a block that
    // fails is stepped up to its first bad row, whose error is reported, as the
    // row-by-row loop would.
    for (std::size_t b = 0; b < n; b += HA_BLOCK) {
        // The last block may be short: with n = 2500 the blocks are [0,1024), [1024,2048) and
        // [2048,2500), the last with k = 452.
        const std::size_t e = n - b > HA_BLOCK ? b + HA_BLOCK : n;
        const std::size_t k = e - b;
        std::size_t stop = e;
        if (!validate_ohlcv_columns(open.subspan(b, k), high.subspan(b, k), low.subspan(b, k), close.subspan(b, k),
                                    std::span<const double>(NO_VOLUME.data(), k), MAX)) [[unlikely]] {
            // The scan restarts at the block's first row and stops at the first row candle_fails
            // rejects; rows before it are still stepped below.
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
        // A stop short of the block's end is the bad row: its problem is reported with a volume of
        // 0.0, as in the block check.
        if (stop != e) {
            s = l;
            return CoreError::invalid_candle(candle_problem(po[stop], ph[stop], pl[stop], pc[stop], 0.0));
        }
    }
    s = l;
    return Status::ok();
}

Result<HeikinAshiOscillatorState> heikin_ashi_oscillator_state_new(std::uint64_t period) {
    // A refused period returns its error and no state is built.
    if (auto e = check_period(period)) return *e;
    HeikinAshiOscillatorState s;
    s.ema = EmaState::with_period(period);
    s.period = period;
    return s;
}

Result<SmoothedHeikinAshiState> smoothed_heikin_ashi_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    SmoothedHeikinAshiState s;
    // All four averages start as copies of one EmaState with the same period.
    s.open = s.high = s.low = s.close = EmaState::with_period(period);
    s.period = period;
    return s;
}

}  // namespace qx
