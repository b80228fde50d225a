#include <immintrin.h>

#include "indicators/base/sma.hpp"

namespace qx::detail {

double sma_window_sum(const double* w, std::size_t p);

void sma_kernel_avx2(const double* x, std::size_t n, std::size_t p, double* out,
                     std::span<const std::size_t> restarts) {
    const double r = 1.0 / static_cast<double>(p);
    const __m256d vr = _mm256_set1_pd(r);
    sma_laps(n, p, restarts, [&](std::size_t t0, std::size_t end) {
        double S = sma_window_sum(x + t0 + 1 - p, p);
        out[t0] = S * r;
        std::size_t t = t0 + 1;
        for (; t + 4 <= end; t += 4) {
            const __m256d d = _mm256_sub_pd(_mm256_loadu_pd(x + t), _mm256_loadu_pd(x + t - p));
            // Two-step inclusive scan: (d0, d0+d1, d1+d2, d2+d3) then add (0, 0, P0, P1).
            const __m256d sh1 = _mm256_permute4x64_pd(d, 0x90);  // d0 d0 d1 d2
            const __m256d m1 = _mm256_blend_pd(sh1, _mm256_setzero_pd(), 0x1);
            const __m256d s1 = _mm256_add_pd(d, m1);  // d0, d0+d1, d1+d2, d2+d3
            const __m256d sh2 = _mm256_permute4x64_pd(s1, 0x40);  // s0 s0 s0 s1
            const __m256d m2 = _mm256_blend_pd(sh2, _mm256_setzero_pd(), 0x3);
            // s1 + m2 = (d0, d0+d1, (d1+d2)+d0, (d2+d3)+(d0+d1)); addition commutes exactly.
            const __m256d P = _mm256_add_pd(s1, m2);
            const __m256d vS = _mm256_set1_pd(S);
            _mm256_storeu_pd(out + t, _mm256_mul_pd(_mm256_add_pd(vS, P), vr));
            const __m128d hi = _mm256_extractf128_pd(P, 1);  // P2, P3
            S = S + _mm_cvtsd_f64(_mm_unpackhi_pd(hi, hi));
        }
        for (; t < end; ++t) {
            S = S + (x[t] - x[t - p]);
            out[t] = S * r;
        }
    });
}

}  // namespace qx::detail
