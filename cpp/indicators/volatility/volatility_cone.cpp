#include "indicators/volatility/volatility_cone.hpp"

#include <emmintrin.h>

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

namespace {

// Number of values among v[0 .. n) at or below x, for an ascending v without
// NaN. Short windows count with two-lane compares (no branch on the data);
// long ones search.
inline std::size_t count_at_or_below(std::span<const double> v, double x) {
    const std::size_t n = v.size();
    if (n > 64) return static_cast<std::size_t>(std::upper_bound(v.begin(), v.end(), x) - v.begin());
    const double* p = v.data();
    const __m128d vx = _mm_set1_pd(x);
    __m128i c0 = _mm_setzero_si128(), c1 = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        c0 = _mm_sub_epi64(c0, _mm_castpd_si128(_mm_cmple_pd(_mm_loadu_pd(p + i), vx)));
        c1 = _mm_sub_epi64(c1, _mm_castpd_si128(_mm_cmple_pd(_mm_loadu_pd(p + i + 2), vx)));
    }
    const __m128i c = _mm_add_epi64(c0, c1);
    std::size_t count = static_cast<std::size_t>(_mm_cvtsi128_si64(c)) +
                        static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(c, c)));
    for (; i < n; ++i) count += p[i] <= x ? 1 : 0;
    return count;
}

}  // namespace

std::optional<std::array<double, 5>> volatility_cone_update(VolatilityConeState& s, const Candle& c) {
    const double close = c.close;
    if (close <= 0.0) return s.value;
    if (!s.prev_close) {
        s.prev_close = close;
        return std::nullopt;
    }
    const double r = std::log(close / *s.prev_close);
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
    // Values at or below vol, vol itself included. The volatilities are never
    // negative or NaN, so the numeric order is the window's order.
    const std::size_t at_or_below = count_at_or_below(v, vol);
    const double percentile = static_cast<double>(at_or_below) / static_cast<double>(n) * 100.0;
    s.value = std::array<double, 5>{vol, v[0], median, v[n - 1], percentile};
    return s.value;
}

Status volatility_cone_batch(VolatilityConeState& s, std::span<const double> high, std::span<const double> low,
                             std::span<const double> close, Rows<5> out) {
    const ColumnSpans<Columns::HighLowClose> cols{high, low, close};
    Status st;
    VolatilityConeState l = std::move(s);
    run_route([&] {
        st = candle_column_batch<Columns::HighLowClose>(l, cols, out, inline_step<volatility_cone_update>);
    });
    s = std::move(l);
    return st;
}

}  // namespace qx
