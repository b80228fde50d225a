// Paired windows of the last `period` highs and lows with their least-squares
// slopes: the projection bands project every high and low of the window
// forward to the newest bar along its ring's slope; the upper band is the
// highest projected high and the lower band the lowest projected low. The
// ProjectionBands class and the ProjectionOscillator embed it. Every fit is
// recomputed from the window: no running sums, no drift.
#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include "core/core_error.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct ProjectionWindow {
    WindowRing<double> highs;   // capacity `period`, oldest first
    WindowRing<double> lows;    // capacity `period`, filled and emptied with `highs`
    std::uint64_t period = 0;   // 2 .. MAX_PERIOD
    double sum_x = 0.0;         // sum of x over 0 .. n-1
    double sum_x2 = 0.0;        // sum of x^2 over 0 .. n-1

    bool is_ready() const { return highs.size() == period; }
    // The first bands come with the `period`-th candle.
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        highs.clear();
        lows.clear();
    }
};

// period < 2 (0 included): "projection bands need period >= 2"; above
// MAX_PERIOD: the MAX_PERIOD text. Then both rings are reserved.
Result<ProjectionWindow> projection_window_new(std::uint64_t period);

// The least-squares slope of a full ring (`highs` or `lows` of w) against
// x = 0 .. n-1, oldest at 0.
double projection_window_slope(const ProjectionWindow& w, const WindowRing<double>& ring);

// Pushes one high and one low (finite: the caller checked the candle). Once
// the rings hold `period` values: (upper, middle, lower).
std::optional<std::array<double, 3>> projection_bands_update(ProjectionWindow& w, double high, double low);

}  // namespace qx
