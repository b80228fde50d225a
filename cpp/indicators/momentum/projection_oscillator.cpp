#include "indicators/momentum/projection_oscillator.hpp"

// The shared projection rows pass four-lane vectors between always-inlined
// helpers; GCC's note about their calling convention without AVX concerns no
// call that is ever made.
#pragma GCC diagnostic ignored "-Wpsabi"

#include <utility>

#include "core/batch.hpp"
#include "core/candle_columns.hpp"
#include "core/fast_batch.hpp"
#include "indicators/base/projection_rows.hpp"

namespace qx {

Result<ProjectionOscillatorState> projection_oscillator_state_new(std::uint64_t period) {
    auto w = projection_window_new(period);
    if (!w) return w.error();
    ProjectionOscillatorState s;
    s.window = std::move(w).value();
    return s;
}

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
    double* o = out.data();
    run_route([&] {
        projection_band_rows(w, h, l, t, good,
                             [&](std::size_t r, double up, double lo) { o[r] = projection_position(c[r], up, lo); });
    });
    // The window the step would have left: the newest min(good, p) candles.
    for (std::size_t i = good - (good < p ? good : p); i < good; ++i) {
        w.highs.push(h[i]);
        w.lows.push(l[i]);
    }
    if (problem) return CoreError::invalid_candle(problem);
    return Status::ok();
}

}  // namespace qx
