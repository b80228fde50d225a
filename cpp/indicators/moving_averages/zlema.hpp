// Zero-lag exponential average: an EMA of 2 x(t) - x(t - lag) with
// lag = (period - 1) / 2, and the MACD built from three of them.
#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/ema.hpp"

namespace qx {

struct ZlemaState {
    std::vector<double> lagged;   // ring of capacity lag + 1
    std::uint64_t head = 0;       // slot of the oldest held value
    std::uint64_t len = 0;
    EmaState delag_ema;
    std::uint64_t period = 0;
    std::uint64_t lag = 0;

    bool is_ready() const { return delag_ema.seeded; }
    std::optional<double> value() const { return delag_ema.current(); }
    std::uint64_t warmup_period() const { return period + lag; }
    void reset() {
        head = 0;
        len = 0;
        delag_ema.reset();
    }
};

// 0 -> PeriodZero, above MAX_PERIOD -> InvalidPeriod; then the ring.
Result<ZlemaState> zlema_state_new(std::uint64_t period);

// One step; true with the average in `out` when there is one. Inline, and
// the value travels in a register: callers that chain averages never build
// an optional in memory.
[[gnu::always_inline]] inline bool zlema_step(ZlemaState& s, double x, double& out) {
    if (!is_finite(x)) return false;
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
    if (s.len < cap) return false;
    const double oldest = s.lagged[s.head];
    const double d = std::fma(x, 2.0, -oldest);
    if (!is_finite(d)) return false;
    const std::optional<double> v = ema_update(s.delag_ema, d);
    if (!v) return false;
    out = *v;
    return true;
}

inline std::optional<double> zlema_update(ZlemaState& s, double x) {
    double v;
    if (!zlema_step(s, x, v)) return std::nullopt;
    return v;
}
void zlema_batch(ZlemaState& s, std::span<const double> in, std::span<double> out);

struct ZeroLagMacdState {
    ZlemaState fast_line;
    ZlemaState slow_line;
    ZlemaState signal_line;
    std::uint64_t fast = 0;
    std::uint64_t slow = 0;
    std::uint64_t signal = 0;

    bool is_ready() const { return signal_line.delag_ema.seeded; }
    std::uint64_t warmup_period() const { return (slow + slow_line.lag) + (signal + signal_line.lag) - 1; }
    void reset() {
        fast_line.reset();
        slow_line.reset();
        signal_line.reset();
    }
};

// Zeros, then fast >= slow, then fast, slow, signal above MAX_PERIOD.
Result<ZeroLagMacdState> zero_lag_macd_state_new(std::uint64_t fast, std::uint64_t slow, std::uint64_t signal);
// (macd, signal, histogram) or nothing.
std::optional<std::array<double, 3>> zero_lag_macd_update(ZeroLagMacdState& s, double x);
// out holds three doubles per input row.
void zero_lag_macd_batch(ZeroLagMacdState& s, std::span<const double> in, Rows<3> out);

}  // namespace qx
