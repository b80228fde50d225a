// Projection bands over candles: the window of the last `period` highs and
// lows (ProjectionWindow, shared with the projection oscillator), each high
// and low projected forward to the newest bar along its ring's regression
// slope; the bands are the highest projected high and the lowest projected
// low, with their midpoint between them.
#pragma once
#include <array>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "indicators/base/projection_window.hpp"

namespace qx {

inline std::optional<std::array<double, 3>> projection_bands_candle_update(ProjectionWindow& w, const Candle& c) {
    return projection_bands_update(w, c.high, c.low);
}

// The column batch (high, low). From an empty window the rows before the
// first one that fails its checks are computed side by side in the columns,
// then that row fails; otherwise the row loop.
Status projection_bands_batch(ProjectionWindow& w, std::span<const double> high, std::span<const double> low,
                              Rows<3> out);

}  // namespace qx
