// Batches of MIDPOINT and MIDPRICE. Their steps (in indicators/base/
// range_window.hpp) keep the window and its extremes carried across pushes;
// over a column the extremes come instead from a block window whose suffix
// and running extremes give every window's extremes in constant time. Both
// pick, among equal values, the oldest copy, as the step does.
#pragma once
#include <span>

#include "core/core_error.hpp"
#include "indicators/base/range_window.hpp"

namespace qx {

void midpoint_batch(MidpointState& s, std::span<const double> in, std::span<double> out);

// The high/low/close column batch: rows before a failing row stay applied and
// that row's candle error is returned.
Status midprice_batch(MidpriceState& s, std::span<const double> high, std::span<const double> low,
                      std::span<const double> close, std::span<double> out);

}  // namespace qx
