// The projection bands of many rows at once, for column batches whose
// windows lie whole in the columns (a batch from an empty window): each row
// gets exactly the operations of projection_bands_step in their order, four
// rows side by side in the lanes of one vector (lane-wise IEEE arithmetic,
// never contracted into fused operations). Shared by the ProjectionBands and
// ProjectionOscillator batches.
#pragma once
#include <cstddef>
#include <cstring>
#include <limits>

#include "indicators/base/projection_window.hpp"

namespace qx {
namespace projection_detail {

// The helpers are internal and always inlined: GCC's note that a 32-byte
// vector passed by value changes the calling convention without AVX concerns
// no call that is ever made.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
typedef double v4d __attribute__((vector_size(32)));
[[gnu::always_inline]] inline v4d load4(const double* p) {
    v4d v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
[[gnu::always_inline]] inline v4d splat(double x) { return v4d{x, x, x, x}; }

// Row t (t >= period - 1): (upper, lower) of the window h, l [t + 1 - p, t].
[[gnu::always_inline]] inline void row1(const ProjectionWindow& w, const double* h, const double* l, std::size_t t,
                                        double& upper, double& lower) {
    const std::size_t p = static_cast<std::size_t>(w.period);
    const double n = static_cast<double>(w.period);
    const double* hw = h + (t + 1 - p);
    const double* lw = l + (t + 1 - p);
    double th = -0.0, tl = -0.0;
    for (std::size_t i = 0; i < p; ++i) {
        th = th + hw[i];
        tl = tl + lw[i];
    }
    const double mh = th / n, ml = tl / n;
    double eh = 0.0, xeh = 0.0, el = 0.0, xel = 0.0;
    for (std::size_t i = 0; i < p; ++i) {
        const double x = static_cast<double>(i);
        const double dh = hw[i] - mh;
        const double dl = lw[i] - ml;
        eh = eh + dh;
        xeh = xeh + x * dh;
        el = el + dl;
        xel = xel + x * dl;
    }
    const double den = n * w.sum_x2 - w.sum_x * w.sum_x;
    const double sh = (xeh * n - eh * w.sum_x) / den;
    const double sl = (xel * n - el * w.sum_x) / den;
    double up = -std::numeric_limits<double>::infinity();
    double lo = std::numeric_limits<double>::infinity();
    const double last = static_cast<double>(p - 1);
    for (std::size_t i = 0; i < p; ++i) {
        const double steps = last - static_cast<double>(i);
        const double b = sh * steps + hw[i];
        if (b > up) up = b;
        const double a = steps * sl + lw[i];
        if (a < lo) lo = a;
    }
    upper = up;
    lower = lo;
}

// Rows t .. t + 3, one per lane.
[[gnu::always_inline]] inline void row4(const ProjectionWindow& w, const double* h, const double* l, std::size_t t,
                                        v4d& upper, v4d& lower) {
    const std::size_t p = static_cast<std::size_t>(w.period);
    const v4d n = splat(static_cast<double>(w.period));
    const double* hw = h + (t + 1 - p);
    const double* lw = l + (t + 1 - p);
    v4d th = splat(-0.0), tl = splat(-0.0);
    for (std::size_t i = 0; i < p; ++i) {
        th = th + load4(hw + i);
        tl = tl + load4(lw + i);
    }
    const v4d mh = th / n, ml = tl / n;
    v4d eh = splat(0.0), xeh = splat(0.0), el = splat(0.0), xel = splat(0.0);
    for (std::size_t i = 0; i < p; ++i) {
        const v4d x = splat(static_cast<double>(i));
        const v4d dh = load4(hw + i) - mh;
        const v4d dl = load4(lw + i) - ml;
        eh = eh + dh;
        xeh = xeh + x * dh;
        el = el + dl;
        xel = xel + x * dl;
    }
    const v4d sum_x = splat(w.sum_x);
    const v4d den = splat(static_cast<double>(w.period) * w.sum_x2 - w.sum_x * w.sum_x);
    const v4d sh = (xeh * n - eh * sum_x) / den;
    const v4d sl = (xel * n - el * sum_x) / den;
    v4d up = splat(-std::numeric_limits<double>::infinity());
    v4d lo = splat(std::numeric_limits<double>::infinity());
    const double last = static_cast<double>(p - 1);
    for (std::size_t i = 0; i < p; ++i) {
        const v4d steps = splat(last - static_cast<double>(i));
        const v4d b = sh * steps + load4(hw + i);
        up = b > up ? b : up;
        const v4d a = steps * sl + load4(lw + i);
        lo = a < lo ? a : lo;
    }
    upper = up;
    lower = lo;
}

}  // namespace projection_detail

// Rows [from, to), every one with a full window inside the columns
// (from >= period - 1): emit(t, upper, lower) for each, in order.
template <class Emit>
inline void projection_band_rows(const ProjectionWindow& w, const double* h, const double* l, std::size_t from,
                                 std::size_t to, Emit&& emit) {
    std::size_t t = from;
    for (; t + 4 <= to; t += 4) {
        projection_detail::v4d up, lo;
        projection_detail::row4(w, h, l, t, up, lo);
        for (std::size_t j = 0; j < 4; ++j) emit(t + j, up[j], lo[j]);
    }
    for (; t < to; ++t) {
        double up, lo;
        projection_detail::row1(w, h, l, t, up, lo);
        emit(t, up, lo);
    }
}
#pragma GCC diagnostic pop

}  // namespace qx
