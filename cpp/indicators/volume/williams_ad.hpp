// Williams accumulation/distribution: each close measured from the true low
// (on an up close) or the true high (on a down close), the previous close
// standing in for a low or high the gap left behind, summed. Wad gives the
// total; AdOscillator the total minus the mean of its last 13 values.
#pragma once
#include <cstdint>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "indicators/base/sma.hpp"
#include "indicators/volume/cumulative_volume.hpp"

namespace qx {

struct WilliamsAdLine {
    std::optional<double> prev_close;
    double total = 0.0;

    // False on the first candle (it only gives the previous close).
    [[gnu::always_inline]] bool step(const Candle& c) {
        if (!prev_close) {
            prev_close = c.close;
            return false;
        }
        const double pc = *prev_close;
        // Both amounts are formed and one is picked (see pick_by_order).
        const double up = c.close - (c.low < pc ? c.low : pc);
        const double down = c.close - (c.high > pc ? c.high : pc);
        const double d = detail::pick_by_order(c.close, pc, up, down, 0.0);
        total = total + d;
        prev_close = c.close;
        return true;
    }
    void reset() {
        prev_close.reset();
        total = 0.0;
    }
};

struct WadState {
    WilliamsAdLine line;
    bool ready = false;

    bool is_ready() const { return ready; }
    std::uint64_t warmup_period() const { return 2; }
    void reset() {
        line.reset();
        ready = false;
    }
};

struct AdOscillatorState {
    WilliamsAdLine line;
    bool ready = false;
    SmaState average;  // the last 13 totals

    bool is_ready() const { return ready; }
    // Thirteen totals need fourteen candles.
    std::uint64_t warmup_period() const { return 14; }
    void reset() {
        line.reset();
        ready = false;
        average.reset();
    }
};

inline Result<WadState> wad_state_new() { return WadState{}; }
Result<AdOscillatorState> ad_oscillator_state_new();

inline std::optional<double> wad_update(WadState& s, const Candle& c) {
    if (!s.line.step(c)) return std::nullopt;
    s.ready = true;
    return s.line.total;
}

[[gnu::always_inline]] inline std::optional<double> ad_oscillator_update(AdOscillatorState& s, const Candle& c) {
    if (!s.line.step(c)) return std::nullopt;
    const std::optional<double> m = sma_update(s.average, s.line.total);
    if (!m) return std::nullopt;
    s.ready = true;
    return s.line.total - *m;
}

}  // namespace qx
