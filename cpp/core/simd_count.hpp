// Counting compares, inline for loops that count a short window per row.
#pragma once
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace qx {

// Number of values among v[0 .. n) strictly below x (a NaN on either side
// never counts): two-lane compares, the masks summed as integers, so the count
// is exact however it is grouped.
inline std::size_t count_below(const double* v, std::size_t n, double x) {
    const __m128d vx = _mm_set1_pd(x);
    // Each true lane is all ones, -1 as an integer: subtracting counts it.
    __m128i c0 = _mm_setzero_si128(), c1 = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        c0 = _mm_sub_epi64(c0, _mm_castpd_si128(_mm_cmplt_pd(_mm_loadu_pd(v + i), vx)));
        c1 = _mm_sub_epi64(c1, _mm_castpd_si128(_mm_cmplt_pd(_mm_loadu_pd(v + i + 2), vx)));
    }
    const __m128i c = _mm_add_epi64(c0, c1);
    std::size_t count = static_cast<std::size_t>(_mm_cvtsi128_si64(c)) +
                        static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(c, c)));
    for (; i < n; ++i) count += v[i] < x ? 1 : 0;
    return count;
}

}  // namespace qx
