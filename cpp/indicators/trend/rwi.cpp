/*
 * Keeps the newest `period` candles and the true ranges between consecutive ones, and once the
 * window is full recomputes both index values from scratch on every candle. Update pushes the
 * candle and its true range, copies the ranges oldest first into `work`, then for each lookback
 * divides the newest candle's reach past an earlier candle by the scaled mean true range.
 */
#include "indicators/trend/rwi.hpp"

#include <cmath>

#include "core/period.hpp"
#include "core/true_range.hpp"
#include "indicators/trend/routed_batch.hpp"

namespace qx {

Result<RwiState> rwi_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    // Period 1 would leave a true-range window of size zero and no lookback.
    if (period == 1) return CoreError::invalid_period("RWI requires period >= 2");
    RwiState s;
    s.candles = WindowRing<RwiCandle>(period);
    s.trs = WindowRing<double>(period - 1);
    s.work.reserve(static_cast<std::size_t>(period));
    s.period = period;
    return s;
}

std::optional<std::array<double, 2>> rwi_update(RwiState& s, const Candle& c) {
    const bool has_prev = s.candles.size() > 0;
    // Computed before the push, while newest() is still the previous candle.
    const double tr = has_prev ? true_range(c.high, c.low, s.candles.newest().close) : 0.0;
    s.candles.push(RwiCandle{c.high, c.low, c.close});
    if (has_prev) s.trs.push(tr);
    if (!s.candles.full()) return std::nullopt;

    s.work.clear();
    s.trs.for_each([&](double v) { s.work.push_back(v); });
    const std::size_t n = s.candles.size();
    const std::size_t w = s.work.size();  // n - 1
    const RwiCandle& newest = s.candles[n - 1];
    double hi = 0.0, lo = 0.0;
    for (std::size_t m = 2; m <= n; ++m) {
        const std::size_t k = m - 1;
        const RwiCandle& cmp = s.candles[n - 1 - k];
        double sum = -0.0;
        // The last k ranges, those after the comparison candle: period 4 gives w = 3, and lookback
        // m = 2 sums work[2] alone.
        for (std::size_t j = w - k; j < w; ++j) sum = sum + s.work[j];
        const double a = sum / static_cast<double>(k);
        const double d = std::sqrt(static_cast<double>(m)) * a;
        if (d == 0.0) continue;
        const double up = (newest.high - cmp.low) / d;
        const double down = (cmp.high - newest.low) / d;
        if (up > hi) hi = up;
        if (down > lo) lo = down;
    }
    const std::array<double, 2> r{hi, lo};
    s.last = r;
    return r;
}

Status rwi_batch(RwiState& s, std::span<const double> high, std::span<const double> low,
                 std::span<const double> close, Rows<2> out) {
    return routed_candle_batch<Columns::HighLowClose, rwi_update>(s, ColumnSpans<Columns::HighLowClose>{high,
        low, close}, out);
}

}  // namespace qx
