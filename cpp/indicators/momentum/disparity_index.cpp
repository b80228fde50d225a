#include "indicators/momentum/disparity_index.hpp"

#include <emmintrin.h>

#include <utility>

#include "core/batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<DisparityIndexState> disparity_index_state_new(std::uint64_t period) {
    auto sma = sma_state_new(period);
    if (!sma) return sma.error();
    DisparityIndexState s;
    s.average = std::move(sma).value();
    s.period = period;
    return s;
}

void disparity_index_batch(DisparityIndexState& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
    sma_batch(s.average, in, out);
    // A row holds NaN exactly where the average gave nothing (or gave NaN,
    // which the percentage would pass through unchanged); it keeps that NaN.
    // Two rows at a time, the division packed (each lane rounds as the
    // scalar division does). The windows of zeros are looked for in each
    // stretch just written, while it is cached.
    const double* x = in.data();
    double* o = out.data();
    const __m128d zero = _mm_setzero_pd();
    constexpr std::size_t STRETCH = 2048;
    for (std::size_t b = 0; b < in.size(); b += STRETCH) {
        const std::size_t e = in.size() - b > STRETCH ? b + STRETCH : in.size();
        __m128d zeros = zero;
        std::size_t i = b;
        for (; i + 2 <= e; i += 2) {
            const __m128d xv = _mm_loadu_pd(x + i), m = _mm_loadu_pd(o + i);
            zeros = _mm_or_pd(zeros, _mm_cmpeq_pd(xv, zero));
            const __m128d gap = percent_gap_pair(xv, m);
            const __m128d none = _mm_cmpunord_pd(m, m);
            _mm_storeu_pd(o + i, _mm_or_pd(_mm_and_pd(none, m), _mm_andnot_pd(none, gap)));
        }
        bool any_zero = _mm_movemask_pd(zeros) != 0;
        if (i < e) {
            const double m = o[i];
            any_zero |= x[i] == 0.0;
            if (m == m) o[i] = disparity_of(x[i], m);
        }
        double* ob = o + b;
        for_each_zero_window(x + b, e - b, s.period, s.zeros, any_zero, [&](std::size_t r) {
            if (ob[r] == ob[r]) ob[r] = 0.0;
        });
    }
}

}  // namespace qx
