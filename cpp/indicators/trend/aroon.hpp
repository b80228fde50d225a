// Aroon: how recently, within the last period + 1 candles, the highest high
// and the lowest low occurred, as (up, down) in [0, 100]; AroonOscillator
// gives up - down.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/contract.hpp"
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
    // The extremes the scan of the window finds, carried across pushes: their
    // values and the candle numbers (counted from 0 since construction or
    // reset) that hold them. The window is scanned again only when one of
    // them has left it.
    std::uint64_t seen = 0;
    double highest = 0.0;
    double lowest = 0.0;
    std::uint64_t highest_at = 0;
    std::uint64_t lowest_at = 0;

    bool is_ready() const { return window.full(); }
    std::uint64_t warmup_period() const { return period + 1; }
    void reset() {
        window.clear();
        seen = 0;
    }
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


// The column batch: the rows of update(candle) over the columns.
Status aroon_batch(AroonState& s, std::span<const double> high, std::span<const double> low, Rows<2> out);
Status aroon_oscillator_batch(AroonOscillatorState& s, std::span<const double> high,
                              std::span<const double> low, std::span<double> out);

}  // namespace qx
