/*
 * Builds the fast stochastic state and runs its column batch. range_window_column_batch gives each
 * block's window extremes (hh, ll, meaningful from row `first`). Then stoch_k_rows writes %K over
 * hh, and the %D average takes those values in row order. Rows before `first` get NO_VALUE in both
 * columns. Rows outside such blocks go through stochastic_update.
 */
#include "indicators/momentum/stochastic.hpp"

#include <emmintrin.h>

#include <utility>

#include "core/batch.hpp"
#include "core/candle_columns.hpp"
#include "core/fast_batch.hpp"
#include "core/period.hpp"
#include "indicators/momentum/range_window_batch.hpp"

namespace qx {

Result<StochasticState> stochastic_state_new(std::uint64_t k_period, std::uint64_t d_period) {
    if (k_period == 0 || d_period == 0) return CoreError::period_zero();
    StochasticState s;
    s.window = RangeWindow<true>(k_period);
    // The window is built before this test, so a k_period too large to allocate raises
    // std::bad_alloc even when d_period would also fail here.
    if (d_period > MAX_PERIOD) return max_period_error();
    Result<SmaState> d = sma_state_new(d_period);
    if (!d) return d.error();
    s.d_average = std::move(d).value();
    s.k_period = k_period;
    s.d_period = d_period;
    return s;
}

namespace {

// %K of rows [from, to) from the window extremes, two rows at a time: 50
// where the range is 0 (the quotient there unused).
void stoch_k_rows(const double* hh, const double* ll, const double* c, std::size_t from, std::size_t to,
                  double* k) {
    const __m128d zero = _mm_setzero_pd(), hundred = _mm_set1_pd(100.0), flat = _mm_set1_pd(50.0);
    std::size_t i = from;
    for (; i + 2 <= to; i += 2) {
        const __m128d l = _mm_loadu_pd(ll + i);
        const __m128d range = _mm_sub_pd(_mm_loadu_pd(hh + i), l);
        const __m128d q = _mm_div_pd(_mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(c + i), l), hundred), range);
        // The mask keeps 50 wherever the range is exactly 0 and the quotient elsewhere. With high
        // = low = close = 10, q is 0/0 = NaN but is discarded.
        const __m128d z = _mm_cmpeq_pd(range, zero);
        _mm_storeu_pd(k + i, _mm_or_pd(_mm_and_pd(z, flat), _mm_andnot_pd(z, q)));
    }
    for (; i < to; ++i) {
        const double range = hh[i] - ll[i];
        k[i] = range == 0.0 ? 50.0 : ((c[i] - ll[i]) * 100.0) / range;
    }
}

}  // namespace

Status stochastic_batch(StochasticState& s, std::span<const double> high, std::span<const double> low,
                        std::span<const double> close, Rows<2> out) {
    const double* c = close.data();
    double* y = out.data.data();
    return range_window_column_batch(
        s, s.window, high, low, close, out,
        [&](std::size_t b, std::size_t m, std::size_t first, double* hh, double* ll) {
            // %K into hh, whose extremes are read only here.
            stoch_k_rows(hh, ll, c + b, first, m, hh);
            // Output is interleaved pairs: block row k sits at y[2 * (b + k)] as (%K, %D).
            double* row = y + 2 * b;
            for (std::size_t k = 0; k < first; ++k) {
                row[2 * k] = NO_VALUE;
                row[2 * k + 1] = NO_VALUE;
            }
            SmaState& d = s.d_average;
            for (std::size_t k = first; k < m; ++k) {
                // Until %D has d_period values, %K is withheld too, as in stochastic_update.
                const std::optional<double> dv = sma_update(d, hh[k]);
                row[2 * k] = dv ? hh[k] : NO_VALUE;
                row[2 * k + 1] = dv ? *dv : NO_VALUE;
            }
        },
        [](StochasticState& st, const Candle& cd) { return stochastic_update(st, cd); });
}

}  // namespace qx
