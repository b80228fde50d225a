#include "indicators/momentum/projection_oscillator.hpp"

#include <cstring>
#include <limits>
#include <utility>

#include "core/batch.hpp"
#include "core/candle_columns.hpp"
#include "core/fast_batch.hpp"

namespace qx {

Result<ProjectionOscillatorState> projection_oscillator_state_new(std::uint64_t period) {
    auto w = projection_window_new(period);
    if (!w) return w.error();
    ProjectionOscillatorState s;
    s.window = std::move(w).value();
    return s;
}

namespace {

// Four lanes of doubles; each lane is one row and sees exactly the scalar
// operations (lane-wise IEEE arithmetic, never contracted into fused ones).
// The helpers below are internal and always inlined: GCC's note that a
// 32-byte vector passed by value changes the calling convention without AVX
// concerns no call that is ever made.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef double v4d __attribute__((vector_size(32)));
[[gnu::always_inline]] inline v4d load4(const double* p) {
    v4d v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
[[gnu::always_inline]] inline v4d splat(double x) { return v4d{x, x, x, x}; }

// Row t from a window lying whole in the columns (t >= p - 1): the
// arithmetic of projection_bands_update in its order.
inline double projection_row(const ProjectionWindow& w, const double* h, const double* l, const double* c,
                             std::size_t t) {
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
    return projection_position(c[t], up, lo);
}

// Rows t .. t + 3 side by side, one per lane.
inline void projection_rows4(const ProjectionWindow& w, const double* h, const double* l, const double* c,
                             std::size_t t, double* out) {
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
    for (std::size_t j = 0; j < 4; ++j) out[t + j] = projection_position(c[t + j], up[j], lo[j]);
}

// Rows [from, to), all with full windows inside the columns.
inline void projection_rows(const ProjectionWindow& w, const double* h, const double* l, const double* c,
                            std::size_t from, std::size_t to, double* out) {
    std::size_t t = from;
    for (; t + 4 <= to; t += 4) projection_rows4(w, h, l, c, t, out);
    for (; t < to; ++t) out[t] = projection_row(w, h, l, c, t);
}

}  // namespace

Status projection_oscillator_batch(ProjectionOscillatorState& s, std::span<const double> high,
                                   std::span<const double> low, std::span<const double> close,
                                   std::span<double> out) {
    const ColumnSpans<Columns::HighLowClose> cols{high, low, close};
    if (!s.is_fresh()) return candle_column_batch<Columns::HighLowClose>(s, cols, out, projection_oscillator_update);
    const std::size_t n = high.size();
    if (low.size() != n || close.size() != n) internal_error("every column must be equally long");
    require_same_length(n, out.size());
    const double* h = high.data();
    const double* l = low.data();
    const double* c = close.data();
    // The rows before the first bad one are the route's; that row then fails.
    std::size_t good = 0;
    const char* problem = nullptr;
    for (; good < n; ++good)
        if ((problem = candle_problem(c[good], h[good], l[good], c[good], 0.0, false))) break;
    ProjectionWindow& w = s.window;
    const std::size_t p = static_cast<std::size_t>(w.period);
    std::size_t t = 0;
    for (; t < good && t + 1 < p; ++t) out[t] = NO_VALUE;
    run_route([&] { projection_rows(w, h, l, c, t, good, out.data()); });
    // The window the step would have left: the newest min(good, p) candles.
    for (std::size_t i = good - (good < p ? good : p); i < good; ++i) {
        w.highs.push(h[i]);
        w.lows.push(l[i]);
    }
    if (problem) return CoreError::invalid_candle(problem);
    return Status::ok();
}

}  // namespace qx
