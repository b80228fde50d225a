#include "indicators/moving_averages/zlema.hpp"

#include <cmath>

#include "core/batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"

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

std::optional<double> zlema_update(ZlemaState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    const std::uint64_t cap = s.lag + 1;
    if (s.len == cap) {
        s.head += 1;
        if (s.head == cap) s.head = 0;
        s.len -= 1;
    }
    std::uint64_t slot = s.head + s.len;
    if (slot >= cap) slot -= cap;
    s.lagged[slot] = x;
    s.len += 1;
    if (s.len < cap) return std::nullopt;
    const double oldest = s.lagged[s.head];
    const double d = std::fma(x, 2.0, -oldest);
    if (!is_finite(d)) return std::nullopt;
    return ema_update(s.delag_ema, d);
}

void zlema_batch(ZlemaState& s, std::span<const double> in, std::span<double> out) {
    default_batch(s, in, out, zlema_update);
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
    const auto f = zlema_update(s.fast_line, x);
    const auto sl = zlema_update(s.slow_line, x);
    if (!f || !sl) return std::nullopt;
    const double macd = *f - *sl;
    const auto g = zlema_update(s.signal_line, macd);
    if (!g) return std::nullopt;
    return std::array<double, 3>{macd, *g, macd - *g};
}

void zero_lag_macd_batch(ZeroLagMacdState& s, std::span<const double> in, Rows<3> rows) {
    const std::span<double> out = rows.data;
    default_batch_rows<3>(s, in, out, zero_lag_macd_update);
}

}  // namespace qx
