// Aroon: how recently, within the last period + 1 candles, the highest high
// and the lowest low occurred, as (up, down) in [0, 100]; AroonOscillator
// gives up - down.
#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct HighLow {
    double high;
    double low;
};

struct AroonState {
    WindowRing<HighLow> window;  // the last period + 1 candles, oldest first
    std::uint64_t period = 0;    // 1 .. MAX_PERIOD

    bool is_ready() const { return window.full(); }
    std::uint64_t warmup_period() const { return period + 1; }
    void reset() { window.clear(); }
};

struct AroonOscillatorState {
    std::optional<double> last;
    AroonState aroon;

    std::uint64_t period() const { return aroon.period; }
    std::optional<double> value() const { return last; }
    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return aroon.period + 1; }
    void reset() {
        last.reset();
        aroon.reset();
    }
};

// 0 -> PeriodZero, above MAX_PERIOD -> InvalidPeriod; then room for period + 1 candles.
Result<AroonState> aroon_state_new(std::uint64_t period);
Result<AroonOscillatorState> aroon_oscillator_state_new(std::uint64_t period);

// (up, down) once the window holds period + 1 candles. Ties go to the newest
// candle; positions and n as doubles, multiplied by 100 before the division.
std::optional<std::array<double, 2>> aroon_update(AroonState& s, const Candle& c);

inline std::optional<double> aroon_oscillator_update(AroonOscillatorState& s, const Candle& c) {
    const auto r = aroon_update(s.aroon, c);
    if (!r) return std::nullopt;
    const double v = (*r)[0] - (*r)[1];
    s.last = v;
    return v;
}

}  // namespace qx
