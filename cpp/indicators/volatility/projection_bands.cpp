#include "indicators/volatility/projection_bands.hpp"

// The shared projection rows pass four-lane vectors between always-inlined
// helpers; GCC's note about their calling convention without AVX concerns no
// call that is ever made.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "core/candle_columns.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "indicators/base/projection_rows.hpp"

namespace qx {

Status projection_bands_batch(ProjectionWindow& w, std::span<const double> high, std::span<const double> low,
                              Rows<3> out) {
    const ColumnSpans<Columns::HighLow> cols{high, low};
    if (w.highs.size() != 0) return candle_column_batch<Columns::HighLow>(w, cols, out, projection_bands_candle_update);
    const std::size_t n = high.size();
    if (low.size() != n) internal_error("every column must be equally long");
    if (out.data.size() != 3 * n) internal_error("batch output length must equal input length");
    const double* h = high.data();
    const double* l = low.data();
    double* o = out.data.data();
    // The rows before the first bad one are the route's; that row then fails.
    std::size_t good = 0;
    const char* problem = nullptr;
    for (; good < n; ++good)
        if ((problem = candle_problem(l[good], h[good], l[good], l[good], 0.0, false))) break;
    const std::size_t p = static_cast<std::size_t>(w.period);
    std::size_t t = 0;
    for (; t < good && t + 1 < p; ++t) o[3 * t] = o[3 * t + 1] = o[3 * t + 2] = NO_VALUE;
    run_route([&] {
        projection_band_rows(w, h, l, t, good, [&](std::size_t r, double up, double lo) {
            o[3 * r] = up;
            o[3 * r + 1] = safe_midpoint(lo, up);
            o[3 * r + 2] = lo;
        });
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
