// Heikin-Ashi candles, their body's exponential average, and Heikin-Ashi
// candles of four exponentially smoothed prices. All three share one step.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/candle_columns.hpp"
#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/ema.hpp"

namespace qx {

// Only has_previous, the previous open and the previous close are read back.
struct HeikinAshiState {
    std::uint64_t has_previous = 0;
    double open = 0.0;
    double high = 0.0;
    double low = 0.0;
    double close = 0.0;
    bool is_ready() const { return has_previous != 0; }
    std::uint64_t warmup_period() const { return 1; }
    void reset() { has_previous = 0; }
};

// The open is the overflow-safe midpoint; the close's four-price sum has no
// guard, summed in the order open, high, low, close. A candle whose sum
// overflows reports its infinite close but is not kept as the previous
// candle: every later open is a midpoint of the one before, so a kept
// infinity would leave every later open infinite for good.
inline std::array<double, 4> heikin_ashi_step(HeikinAshiState& s, double o, double h, double l, double c) {
    const double a = s.has_previous ? s.open : o;
    const double b = s.has_previous ? s.close : c;
    // safe_midpoint without a branch: the open is carried from row to row, and
    // its chain should not wait on a compare.
    const bool in_range = (__builtin_fabs(a) <= HALF_MAX) & (__builtin_fabs(b) <= HALF_MAX);
    const double plain = (a + b) * 0.5;
    const double halves = a * 0.5 + b * 0.5;
    const double ha_open = in_range ? plain : halves;
    const double ha_close = (((o + h) + l) + c) * 0.25;
    double ha_high = h > ha_open ? h : ha_open;
    ha_high = ha_high > ha_close ? ha_high : ha_close;
    double ha_low = l < ha_open ? l : ha_open;
    ha_low = ha_low < ha_close ? ha_low : ha_close;
    if (!is_finite(ha_close)) [[unlikely]]
        return {ha_open, ha_high, ha_low, ha_close};
    s.has_previous = 1;
    s.open = ha_open;
    s.high = ha_high;
    s.low = ha_low;
    s.close = ha_close;
    return {ha_open, ha_high, ha_low, ha_close};
}

inline Result<HeikinAshiState> heikin_ashi_state_new() { return HeikinAshiState{}; }

inline std::array<double, 4> heikin_ashi_update(HeikinAshiState& s, const Candle& c) {
    return heikin_ashi_step(s, c.open, c.high, c.low, c.close);
}

// The column batch with the state in locals: the same rows, checks and
// messages as the candle-column loop (rows before a bad one stay applied).
Status heikin_ashi_columns(HeikinAshiState& s, std::span<const double> open, std::span<const double> high,
                           std::span<const double> low, std::span<const double> close, Rows<4> out);

struct HeikinAshiOscillatorState {
    HeikinAshiState ha;
    std::optional<double> last;
    EmaState ema;
    std::uint64_t period = 0;
    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        ha.reset();
        last.reset();
        ema.reset();
    }
};

struct SmoothedHeikinAshiState {
    HeikinAshiState ha;
    std::optional<std::array<double, 4>> last;
    EmaState open, high, low, close;
    std::uint64_t period = 0;
    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        ha.reset();
        last.reset();
        open.reset();
        high.reset();
        low.reset();
        close.reset();
    }
};

Result<HeikinAshiOscillatorState> heikin_ashi_oscillator_state_new(std::uint64_t period);
Result<SmoothedHeikinAshiState> smoothed_heikin_ashi_state_new(std::uint64_t period);

// The Heikin-Ashi state advances on every candle; a body that is not finite
// (the four-price sum overflowed) gives nothing and leaves the average alone.
inline std::optional<double> heikin_ashi_oscillator_update(HeikinAshiOscillatorState& s, const Candle& c) {
    const auto ha = heikin_ashi_step(s.ha, c.open, c.high, c.low, c.close);
    const double d = ha[3] - ha[0];
    if (!is_finite(d)) return std::nullopt;
    const auto v = ema_update(s.ema, d);
    if (v) s.last = *v;
    return v;
}

// Every average takes every candle; the Heikin-Ashi step runs only once all
// four have a value, so its first open is the midpoint of the smoothed open
// and close.
inline std::optional<std::array<double, 4>> smoothed_heikin_ashi_update(SmoothedHeikinAshiState& s,
                                                                        const Candle& c) {
    const auto o = ema_update(s.open, c.open);
    const auto h = ema_update(s.high, c.high);
    const auto l = ema_update(s.low, c.low);
    const auto cl = ema_update(s.close, c.close);
    if (!o || !h || !l || !cl) return std::nullopt;
    s.last = heikin_ashi_step(s.ha, *o, *h, *l, *cl);
    return s.last;
}

}  // namespace qx
