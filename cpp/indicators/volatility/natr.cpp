#include "indicators/volatility/natr.hpp"

#include <emmintrin.h>

#include <cstddef>

#include "core/simd.hpp"

namespace qx {

Result<NatrState> natr_state_new(std::uint64_t period) {
    Result<AtrState> atr = atr_state_new(period);
    if (!atr) return atr.error();
    return NatrState{std::move(atr).value(), std::nullopt};
}

Status natr_column_batch(NatrState& s, std::span<const double> high, std::span<const double> low,
                         std::span<const double> close, std::span<double> out) {
    const std::size_t len = high.size();
    if (low.size() != len || close.size() != len || out.size() != len)
        internal_error("high, low, close and the output must be equal length");
    const double* h = high.data();
    const double* l = low.data();
    const double* c = close.data();
    // The first row with a value: the seed row, or row 0 once seeded.
    const std::size_t first = s.atr.seeded ? 0 : static_cast<std::size_t>(s.atr.period - s.atr.seed_count) - 1;
    // With the hardware fma, the rows after the seed go through one loop that
    // checks them, carries the average and divides four rows at a time; the
    // head rows are checked first and run as below. A failing row anywhere
    // puts the state back and leaves the call to the row by row account below,
    // which names the first failing candle.
    const std::size_t k = detail::atr_head_rows(s.atr, len);
    if (simd_level() != SimdLevel::Scalar && k < len &&
        validate_hlc_columns(high.first(k), low.first(k), close.first(k))) {
        const NatrState before = s;
        atr_batch(s.atr, high.first(k), low.first(k), close.first(k), out.first(k));
        double* y = out.data();
        for (std::size_t i = first; i < k; ++i) y[i] = c[i] == 0.0 && y[i] == y[i] ? 0.0 : (y[i] * 100.0) / c[i];
        double atr = s.atr.atr;
        // A non-finite end means the average overflowed on the way: the row by
        // row account below runs the step, which keeps such candles out.
        if (detail::natr_tail_checked_fma(h, l, c, k, len, s.atr.period_minus_one, s.atr.inv_period, atr, y) &&
            std::isfinite(atr)) {
            s.atr.atr = atr;
            s.atr.prev_close = c[len - 1];
            s.last_value = y[len - 1];
            return Status::ok();
        }
        s = before;
    }
    // Rows up to the first failing candle: all of them when the columns pass.
    std::size_t n = len;
    if (!validate_hlc_columns(high, low, close)) {
        n = 0;
        while (!candle_problem(c[n], h[n], l[n], c[n], 0.0)) ++n;
    }
    atr_batch(s.atr, high.first(n), low.first(n), close.first(n), out.first(n));
    // (atr * 100) / close row by row; the divisions feed nothing carried, so
    // they go two at a time through the packed instruction, which rounds each
    // lane as the scalar one does.
    double* y = out.data();
    std::size_t i = first;
    const __m128d hundred = _mm_set1_pd(100.0);
    const __m128d zero = _mm_setzero_pd();
    for (; i + 2 <= n; i += 2) {
        const __m128d vc = _mm_loadu_pd(c + i);
        const __m128d va = _mm_loadu_pd(y + i);
        const __m128d q = _mm_div_pd(_mm_mul_pd(va, hundred), vc);
        // A zero close gives +0.0; a row without an average (a candle the
        // average kept out) stays NaN.
        const __m128d zero_close = _mm_and_pd(_mm_cmpeq_pd(vc, zero), _mm_cmpord_pd(va, va));
        _mm_storeu_pd(y + i, _mm_andnot_pd(zero_close, q));
    }
    for (; i < n; ++i) y[i] = c[i] == 0.0 && y[i] == y[i] ? 0.0 : (y[i] * 100.0) / c[i];
    for (std::size_t j = n; j > first; --j) {
        if (y[j - 1] == y[j - 1]) {
            s.last_value = y[j - 1];
            break;
        }
    }
    if (n < len) return CoreError::invalid_candle(candle_problem(c[n], h[n], l[n], c[n], 0.0));
    return Status::ok();
}

}  // namespace qx
