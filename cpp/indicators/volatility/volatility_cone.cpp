#include "indicators/volatility/volatility_cone.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include "core/candle_columns.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"

namespace qx {

Result<VolatilityConeState> volatility_cone_state_new(std::uint64_t window, std::uint64_t lookback) {
    if (window == 0 || lookback == 0) return CoreError::period_zero();
    if (window < 2 || lookback < 2)
        return CoreError::invalid_period("volatility cone window and lookback must both be >= 2");
    VolatilityConeState s;
    s.warmup = checked_add(window, lookback);
    s.returns = SampleVarianceWindow(window);
    s.volatilities = SortedWindow(lookback);
    s.window = window;
    s.lookback = lookback;
    return s;
}

std::optional<std::array<double, 5>> volatility_cone_update(VolatilityConeState& s, const Candle& c) {
    const double close = c.close;
    if (close <= 0.0) return s.value;
    if (!s.prev_close) {
        s.prev_close = close;
        return std::nullopt;
    }
    const double r = log_ratio(close, *s.prev_close);
    s.prev_close = close;
    s.returns.push(r);
    if (!s.returns.full()) return std::nullopt;
    const double vol = s.returns.std_dev();  // never negative, never NaN
    SortedWindow& w = s.volatilities;
    w.push(vol);
    if (!w.is_full()) return std::nullopt;
    const std::span<const double> v = w.values();
    const std::size_t n = v.size();
    const double median = n % 2 == 1 ? v[(n - 1) / 2] : safe_midpoint(v[n / 2 - 1], v[n / 2]);
    // Values at or below vol, vol itself included: vol went in before its
    // equals, so those below it are its lower bound and its equals follow it.
    // The volatilities are never negative or NaN, so the numeric order is the
    // window's order.
    std::size_t at_or_below = w.lower_bound(vol) + 1;
    if (at_or_below < n && v[at_or_below] <= vol)
        at_or_below = static_cast<std::size_t>(std::upper_bound(v.begin() + at_or_below, v.end(), vol) - v.begin());
    const double percentile = static_cast<double>(at_or_below) / static_cast<double>(n) * 100.0;
    s.value = std::array<double, 5>{vol, v[0], median, v[n - 1], percentile};
    return s.value;
}

Status volatility_cone_batch(VolatilityConeState& s, std::span<const double> high, std::span<const double> low,
                             std::span<const double> close, Rows<5> out) {
    const ColumnSpans<Columns::HighLowClose> cols{high, low, close};
    Status st;
    LocalState<VolatilityConeState> l_guard(s);
    VolatilityConeState& l = l_guard.local;
    run_route([&] {
        st = candle_column_batch<Columns::HighLowClose>(l, cols, out, inline_step<volatility_cone_update>);
    });
    return st;
}

}  // namespace qx
