// Projection oscillator: the close's place between the projection bands of
// the last `period` candles, in percent (0 at the lower band, 100 at the upper).
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "indicators/base/projection_window.hpp"

namespace qx {

struct ProjectionOscillatorState {
    ProjectionWindow window;

    bool is_fresh() const { return window.highs.size() == 0; }
    bool is_ready() const { return window.is_ready(); }
    std::uint64_t warmup_period() const { return window.period; }
    std::uint64_t period() const { return window.period; }
    void reset() { window.reset(); }
};

// The window's checks: period < 2 -> "projection bands need period >= 2",
// above MAX_PERIOD -> InvalidPeriod.
Result<ProjectionOscillatorState> projection_oscillator_state_new(std::uint64_t period);

// The close's place between the bands; flat bands (upper == lower) give 50.
inline double projection_position(double close, double upper, double lower) {
    const double width = upper - lower;
    if (width == 0.0) return 50.0;
    return ((close - lower) * 100.0) / width;
}

inline std::optional<double> projection_oscillator_update(ProjectionOscillatorState& s, const Candle& c) {
    double upper;
    double lower;
    if (!projection_bands_step(s.window, c.high, c.low, upper, lower)) return std::nullopt;
    return projection_position(c.close, upper, lower);
}

// Columns high, low, close of equal length (the caller checks), each row
// checked as a candle opening at its close; a bad row ends the call with the
// rows before it applied. From a fresh state the valid rows take a route that
// reads each window straight from the columns (the same doubles as the step).
Status projection_oscillator_batch(ProjectionOscillatorState& s, std::span<const double> high,
                                   std::span<const double> low, std::span<const double> close,
                                   std::span<double> out);

}  // namespace qx
