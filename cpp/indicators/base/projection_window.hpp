// Paired windows of the last `period` highs and lows with their least-squares
// slopes: the projection bands project every high and low of the window
// forward to the newest bar along its ring's slope; the upper band is the
// highest projected high and the lower band the lowest projected low. The
// ProjectionBands class and the ProjectionOscillator embed it. Every fit is
// recomputed from the window: no running sums, no drift.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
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
// the rings hold `period` values: true, with the upper and lower bands. The
// two slopes are taken in one pass over both rings: each keeps the additions
// of projection_window_slope in their order, and the two independent chains
// overlap instead of running one after the other. Inline, so that the bands
// reach the caller in registers.
[[gnu::always_inline]] inline bool projection_bands_step(ProjectionWindow& w, double high, double low,
                                                         double& upper, double& lower) {
    w.highs.push(high);
    w.lows.push(low);
    if (w.highs.size() < w.period) return false;
    // Both rings are full, pushed and cleared together: the same head.
    const std::size_t p = static_cast<std::size_t>(w.period);
    const double* hb = w.highs.data();
    const double* lb = w.lows.data();
    const std::size_t head = static_cast<std::size_t>(&w.highs.oldest() - hb);
    const double n = static_cast<double>(w.period);
    double th = -0.0;
    double tl = -0.0;
    for (std::size_t k = head; k < p; ++k) {
        th = th + hb[k];
        tl = tl + lb[k];
    }
    for (std::size_t k = 0; k < head; ++k) {
        th = th + hb[k];
        tl = tl + lb[k];
    }
    const double mh = th / n;
    const double ml = tl / n;
    double eh = 0.0, xeh = 0.0, el = 0.0, xel = 0.0;
    double i = 0.0;
    const auto fit = [&](std::size_t k) {
        const double dh = hb[k] - mh;
        const double dl = lb[k] - ml;
        eh = eh + dh;
        xeh = xeh + i * dh;
        el = el + dl;
        xel = xel + i * dl;
        i = i + 1.0;
    };
    for (std::size_t k = head; k < p; ++k) fit(k);
    for (std::size_t k = 0; k < head; ++k) fit(k);
    const double den = n * w.sum_x2 - w.sum_x * w.sum_x;
    const double sh = (xeh * n - eh * w.sum_x) / den;
    const double sl = (xel * n - el * w.sum_x) / den;
    // Bars from each entry to the newest: the steps to project it by. A NaN
    // candidate never replaces the running band (the selects are maxsd/minsd).
    double up = -std::numeric_limits<double>::infinity();
    double lo = std::numeric_limits<double>::infinity();
    const double last = static_cast<double>(w.period - 1);
    std::size_t j = 0;
    const auto band = [&](std::size_t k) {
        const double steps = last - static_cast<double>(j);
        const double b = sh * steps + hb[k];
        up = b > up ? b : up;
        const double a = steps * sl + lb[k];
        lo = a < lo ? a : lo;
        ++j;
    };
    for (std::size_t k = head; k < p; ++k) band(k);
    for (std::size_t k = 0; k < head; ++k) band(k);
    upper = up;
    lower = lo;
    return true;
}

// projection_bands_step as (upper, middle, lower).
std::optional<std::array<double, 3>> projection_bands_update(ProjectionWindow& w, double high, double low);

}  // namespace qx
