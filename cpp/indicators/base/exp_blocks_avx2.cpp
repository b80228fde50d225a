/*
 * Runs e = d*e + a*x[i] over x, storing each e in out and returning the last; eight-row blocks
 * scan each half in its lanes, carry the low half's last sum into the high half by d..d4, then add
 * the incoming e scaled by d..d8.
 */
#include <immintrin.h>

#include "indicators/base/exp_blocks.hpp"

namespace qx::detail {

namespace {
// Two-step scan inside four lanes; shifted-in lanes take d x 0.
inline __m256d scan4(__m256d y, __m256d vd, __m256d vd2) {
    const __m256d z = _mm256_setzero_pd();
    const __m256d sh1 = _mm256_blend_pd(_mm256_permute4x64_pd(y, 0x90), z, 0x1);  // 0 y0 y1 y2
    // Lane k now holds y_k + d*y_(k-1); the next step adds d2 times lane k-2, so lane 3 ends as y3
    // + d*y2 + d2*y1 + d3*y0.
    const __m256d s = _mm256_add_pd(y, _mm256_mul_pd(vd, sh1));
    const __m256d sh2 = _mm256_blend_pd(_mm256_permute4x64_pd(s, 0x40), z, 0x3);  // 0 0 s0 s1
    return _mm256_add_pd(s, _mm256_mul_pd(vd2, sh2));
}
}  // namespace

double exp_blocks_avx2(const double* x, std::size_t n, const ExpPowers& p, double e, double* out) {
    const __m256d va = _mm256_set1_pd(p.a);
    const __m256d vd = _mm256_set1_pd(p.d);
    const __m256d vd2 = _mm256_set1_pd(p.d2);
    const __m256d lo_pow = _mm256_setr_pd(p.d, p.d2, p.d3, p.d4);
    const __m256d hi_pow = _mm256_setr_pd(p.d5, p.d6, p.d7, p.d8);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256d t_lo = scan4(_mm256_mul_pd(va, _mm256_loadu_pd(x + i)), vd, vd2);
        __m256d t_hi = scan4(_mm256_mul_pd(va, _mm256_loadu_pd(x + i + 4)), vd, vd2);
        const __m256d c = _mm256_permute4x64_pd(t_lo, 0xFF);
        t_hi = _mm256_add_pd(t_hi, _mm256_mul_pd(lo_pow, c));
        const __m256d ve = _mm256_set1_pd(e);
        _mm256_storeu_pd(out + i, _mm256_add_pd(t_lo, _mm256_mul_pd(lo_pow, ve)));
        _mm256_storeu_pd(out + i + 4, _mm256_add_pd(t_hi, _mm256_mul_pd(hi_pow, ve)));
        const __m128d h = _mm256_extractf128_pd(t_hi, 1);
        // The same sum as out[i + 7]: the high half's last lane plus d8 times the old e.
        e = e * p.d8 + _mm_cvtsd_f64(_mm_unpackhi_pd(h, h));
    }
    // The last zero to seven rows take the plain recurrence.
    for (; i < n; ++i) {
        e = p.d * e + p.a * x[i];
        out[i] = e;
    }
    return e;
}

}  // namespace qx::detail
