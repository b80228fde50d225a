// The gap of a from b in percent of b, ((a - b) * 100) / b, and 0.0 where b is
// 0: the disparity of a price from its average, the gap of a fast average of
// volume from a slow one. The pair form takes two rows as one packed division
// (each lane rounds as the scalar division does), for batch routes.
#pragma once
#include <emmintrin.h>

namespace qx {

[[gnu::always_inline]] inline double percent_gap(double a, double b) {
    if (b == 0.0) return 0.0;
    return ((a - b) * 100.0) / b;
}

[[gnu::always_inline]] inline __m128d percent_gap_pair(__m128d a, __m128d b) {
    const __m128d d = _mm_div_pd(_mm_mul_pd(_mm_sub_pd(a, b), _mm_set1_pd(100.0)), b);
    return _mm_andnot_pd(_mm_cmpeq_pd(b, _mm_setzero_pd()), d);
}

}  // namespace qx
