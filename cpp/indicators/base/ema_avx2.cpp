#include <immintrin.h>

#include "indicators/base/ema.hpp"

namespace qx::detail {

namespace {
// (b0, m b0 + b1, m2 b0 + (m b1 + b2), m2 (m b0 + b1) + (m b2 + b3)): lanes
// without a left neighbour keep their value (blend, not + 0, so -0.0 survives).
inline __m256d local_scan(__m256d b, __m256d vm, __m256d vm2) {
    const __m256d sh1 = _mm256_permute4x64_pd(b, 0x90);  // b0 b0 b1 b2
    const __m256d s = _mm256_blend_pd(_mm256_add_pd(_mm256_mul_pd(vm, sh1), b), b, 0x1);
    const __m256d sh2 = _mm256_permute4x64_pd(s, 0x40);  // s0 s0 s0 s1
    return _mm256_blend_pd(_mm256_add_pd(_mm256_mul_pd(vm2, sh2), s), s, 0x3);
}
}  // namespace

double ema_kernel_avx2(const double* x, std::size_t n, std::size_t period, double a, double m, double f,
                       double* out) {
    const double m2 = m * m, m3 = m * m2, m4 = m2 * m2, m5 = m * m4, m6 = m2 * m4, m7 = m3 * m4, m8 = m4 * m4;
    const __m256d va = _mm256_set1_pd(a);
    const __m256d vm = _mm256_set1_pd(m);
    const __m256d vm2 = _mm256_set1_pd(m2);
    const __m256d lo_pow = _mm256_setr_pd(m, m2, m3, m4);
    const __m256d hi_pow = _mm256_setr_pd(m5, m6, m7, m8);
    std::size_t i = period;
    for (; i + 8 <= n; i += 8) {
        const __m256d T = local_scan(_mm256_mul_pd(va, _mm256_loadu_pd(x + i)), vm, vm2);
        const __m256d U = local_scan(_mm256_mul_pd(va, _mm256_loadu_pd(x + i + 4)), vm, vm2);
        const __m256d vf = _mm256_set1_pd(f);
        const __m256d T3 = _mm256_permute4x64_pd(T, 0xFF);
        const __m256d lo = _mm256_add_pd(_mm256_mul_pd(lo_pow, vf), T);
        const __m256d hi = _mm256_add_pd(_mm256_mul_pd(hi_pow, vf), _mm256_add_pd(_mm256_mul_pd(lo_pow, T3), U));
        _mm256_storeu_pd(out + i, lo);
        _mm256_storeu_pd(out + i + 4, hi);
        const __m128d h = _mm256_extractf128_pd(hi, 1);
        f = _mm_cvtsd_f64(_mm_unpackhi_pd(h, h));
    }
    for (; i < n; ++i) {
        f = a * x[i] + m * f;
        out[i] = f;
    }
    return f;
}

}  // namespace qx::detail
