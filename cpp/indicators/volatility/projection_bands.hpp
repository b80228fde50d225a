// Projection bands over candles: the window of the last `period` highs and
// lows (ProjectionWindow, shared with the projection oscillator), each high
// and low projected forward to the newest bar along its ring's regression
// slope; the bands are the highest projected high and the lowest projected
// low, with their midpoint between them.
#pragma once
#include <array>
#include <optional>

#include "core/candle.hpp"
#include "indicators/base/projection_window.hpp"

namespace qx {

inline std::optional<std::array<double, 3>> projection_bands_candle_update(ProjectionWindow& w, const Candle& c) {
    return projection_bands_update(w, c.high, c.low);
}

}  // namespace qx
