/*
 * Builds Williams %R state and its column batch. The batch hands the window to
 * range_window_column_batch with two callbacks. The block callback writes NO_VALUE for rows before
 * the window fills and computes the rest two at a time. The per-row step serves rows from the
 * first failing block on.
 */
#include "indicators/momentum/williams_r.hpp"

#include <emmintrin.h>

#include "core/batch.hpp"
#include "core/candle_columns.hpp"
#include "core/fast_batch.hpp"
#include "core/period.hpp"
#include "indicators/momentum/range_window_batch.hpp"

namespace qx {

Result<WilliamsRState> williams_r_state_new(std::uint64_t period) {
    // A rejected period returns before the window is allocated.
    if (auto e = check_period(period)) return *e;
    WilliamsRState s;
    s.window = RangeWindow<false>(period);
    s.period = period;
    return s;
}

namespace {

// The step's value for rows [from, to) from the window extremes, two rows at
// a time: -50 where the range is 0 (the quotient there unused).
void wr_value_rows(const double* hh, const double* ll, const double* c, std::size_t from, std::size_t to,
                   double* y) {
    const __m128d zero = _mm_setzero_pd(), minus100 = _mm_set1_pd(-100.0), flat = _mm_set1_pd(-50.0);
    std::size_t k = from;
    for (; k + 2 <= to; k += 2) {
        const __m128d h = _mm_loadu_pd(hh + k);
        const __m128d range = _mm_sub_pd(h, _mm_loadu_pd(ll + k));
        const __m128d q = _mm_div_pd(_mm_mul_pd(_mm_sub_pd(h, _mm_loadu_pd(c + k)), minus100), range);
        // z is all ones in a lane whose range is exactly 0, so the blend takes -50 there and drops
        // that lane's quotient; highs and lows both 10 give -50.
        const __m128d z = _mm_cmpeq_pd(range, zero);
        _mm_storeu_pd(y + k, _mm_or_pd(_mm_and_pd(z, flat), _mm_andnot_pd(z, q)));
    }
    // An odd last row uses the step's formula.
    for (; k < to; ++k) {
        const double range = hh[k] - ll[k];
        y[k] = range == 0.0 ? -50.0 : ((hh[k] - c[k]) * -100.0) / range;
    }
}

}  // namespace

Status williams_r_batch(WilliamsRState& s, std::span<const double> high, std::span<const double> low,
                        std::span<const double> close, std::span<double> out) {
    const double* c = close.data();
    double* y = out.data();
    return range_window_column_batch(
        s, s.window, high, low, close, out,
        [&](std::size_t b, std::size_t m, std::size_t first, double* hh, double* ll) {
            // Rows before `first` precede a full window: period 3 on an empty window gives first =
            // 2, so block rows 0 and 1 get NO_VALUE.
            for (std::size_t k = 0; k < first; ++k) y[b + k] = NO_VALUE;
            // Offsetting c and y by b lets hh, ll, c and y share the block index k.
            wr_value_rows(hh, ll, c + b, first, m, y + b);
        },
        [](WilliamsRState& st, const Candle& cd) { return williams_r_update(st, cd); });
}

}  // namespace qx
