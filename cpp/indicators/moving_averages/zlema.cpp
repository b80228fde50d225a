#include "indicators/moving_averages/zlema.hpp"

#include <cmath>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"
#include "indicators/moving_averages/ema_wave.hpp"

namespace qx {

Result<ZlemaState> zlema_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    ZlemaState s;
    s.period = period;
    s.lag = (period - 1) / 2;
    s.lagged.assign(checked_add(s.lag, 1), 0.0);
    s.delag_ema = EmaState::with_period(period);
    return s;
}

namespace {

bool zlema_steady(const ZlemaState& s) { return s.len == s.lag + 1 && s.delag_ema.seeded; }

// Once the lag ring is full and the average seeded, for finite x and a finite
// de-lagged value: the slot written is the one the oldest value leaves.
[[gnu::always_inline]] inline double zlema_steady_update(ZlemaState& s, double x) {
    const std::uint64_t h = s.head;
    s.head = h + 1 == s.lag + 1 ? 0 : h + 1;
    s.lagged[h] = x;
    return ema_seeded_update(s.delag_ema, std::fma(x, 2.0, -s.lagged[s.head]));
}

}  // namespace

// Once steady, blocks run without per-element tests (ZLEMA through
// ema_wave_batch, the MACD through warm_then_steady): a de-lagged value that
// overflows leaves the rows it reaches non-finite and sends its block back
// through the step. The steady loop restores a copy of the state (its lag ring included) when a
// block has to go through the step again: kept for rings of modest length.
constexpr std::uint64_t STEADY_MAX_LAG = 4096;

namespace {

// Rows [b, e) of a steady block, as the step gives them when every input is
// finite; false when a row is not (a non-finite input or de-lagged value
// reaches its own row), and then the block is the step's. Every row's input is
// pushed, so the value it de-lags against is the ring's held value for the
// block's first `lag` rows and the block's own input `lag` rows back after
// that. The rows read them in place and the average carries only its own
// recurrence; the ring then takes the block's last inputs in the slots, and
// the head the step leaves.
[[gnu::always_inline]] inline bool zlema_steady_rows(ZlemaState& st, const double* x, double* o, std::size_t b,
                                                     std::size_t e) {
    const std::size_t n = e - b;
    const std::uint64_t lag = st.lag;
    const std::uint64_t cap = lag + 1;
    const std::uint64_t h0 = st.head;
    const double a = st.delag_ema.alpha, m = st.delag_ema.one_minus_alpha;
    double v = st.delag_ema.value;
    double* ring = st.lagged.data();
    const std::size_t from_ring = lag < n ? lag : n;
    std::size_t j = 0;
    std::uint64_t slot = h0 + 1 == cap ? 0 : h0 + 1;  // the value after the oldest
    double bad = 0.0;  // v - v summed: 0 while every row is finite, NaN after
    for (; j < from_ring; ++j) {
        v = std::fma(a, std::fma(x[b + j], 2.0, -ring[slot]), v * m);
        o[b + j] = v;
        bad += v - v;
        slot = slot + 1 == cap ? 0 : slot + 1;
    }
    for (; j < n; ++j) {
        v = std::fma(a, std::fma(x[b + j], 2.0, -x[b + j - lag]), v * m);
        o[b + j] = v;
        bad += v - v;
    }
    // Row j's input goes to slot (h0 + j) mod cap; only the last cap rows stay.
    for (std::size_t r = n > cap ? n - cap : 0; r < n; ++r) ring[(h0 + r) % cap] = x[b + r];
    st.head = (h0 + n) % cap;
    st.delag_ema.value = v;
    return bad == 0.0;
}

}  // namespace

void zlema_batch(ZlemaState& s, std::span<const double> in, std::span<double> out) {
    if (s.lag > STEADY_MAX_LAG) return run_route([&] { local_batch(s, in, out, inline_step<zlema_update>); });
    run_route([&] { detail::ema_wave_batch(s, in, out, inline_step<zlema_update>, zlema_steady, zlema_steady_rows); });
}

Result<ZeroLagMacdState> zero_lag_macd_state_new(std::uint64_t fast, std::uint64_t slow, std::uint64_t signal) {
    if (fast == 0 || slow == 0 || signal == 0) return CoreError::period_zero();
    if (fast >= slow) return CoreError::invalid_period("ZeroLagMACD fast period must be strictly less than slow");
    if (fast > MAX_PERIOD || slow > MAX_PERIOD || signal > MAX_PERIOD) return max_period_error();
    auto f = zlema_state_new(fast);
    if (!f) return f.error();
    auto sl = zlema_state_new(slow);
    if (!sl) return sl.error();
    auto g = zlema_state_new(signal);
    if (!g) return g.error();
    return ZeroLagMacdState{std::move(f).value(), std::move(sl).value(), std::move(g).value(), fast, slow, signal};
}

std::optional<std::array<double, 3>> zero_lag_macd_update(ZeroLagMacdState& s, double x) {
    double f, sl, g;
    const bool has_f = zlema_step(s.fast_line, x, f);
    const bool has_sl = zlema_step(s.slow_line, x, sl);
    if (!has_f || !has_sl) return std::nullopt;
    const double macd = f - sl;
    if (!zlema_step(s.signal_line, macd, g)) return std::nullopt;
    return std::array<double, 3>{macd, g, macd - g};
}

void zero_lag_macd_batch(ZeroLagMacdState& s, std::span<const double> in, Rows<3> rows) {
    const std::span<double> out = rows.data;
    if (s.fast_line.lag > STEADY_MAX_LAG || s.slow_line.lag > STEADY_MAX_LAG || s.signal_line.lag > STEADY_MAX_LAG)
        return run_route([&] { local_batch_rows<3>(s, in, out, inline_step<zero_lag_macd_update>); });
    run_route([&] {
        warm_then_steady<3>(
            s, in, out, inline_step<zero_lag_macd_update>,
            [](const ZeroLagMacdState& st) {
                return zlema_steady(st.fast_line) && zlema_steady(st.slow_line) && zlema_steady(st.signal_line);
            },
            [](ZeroLagMacdState& st, const double* x, double* o, std::size_t b, std::size_t e) {
                for (std::size_t i = b; i < e; ++i) {
                    const double macd = zlema_steady_update(st.fast_line, x[i]) - zlema_steady_update(st.slow_line, x[i]);
                    const double g = zlema_steady_update(st.signal_line, macd);
                    o[3 * i] = macd;
                    o[3 * i + 1] = g;
                    o[3 * i + 2] = macd - g;
                }
            });
    });
}

}  // namespace qx
