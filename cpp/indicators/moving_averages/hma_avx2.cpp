#include <immintrin.h>

#include "indicators/moving_averages/hma.hpp"
#include "indicators/moving_averages/wma_simd.hpp"

namespace qx::detail {

// The four stages of the fast Hull average in three passes: the half-length
// pass writes (h + h) - f at once instead of storing h and combining after.
void hma_kernel_avx2(const double* x, std::size_t N, std::size_t n, std::size_t h, std::size_t s, double* mid,
                     double* out) {
    wma_fused_avx2(
        x, N, n, [out](std::size_t t, __m256d v) { _mm256_storeu_pd(out + t, v); },
        [out](std::size_t t, double v) { out[t] = v; });
    wma_fused_avx2(
        x, N, h,
        [mid, out](std::size_t t, __m256d v) {
            _mm256_storeu_pd(mid + t, _mm256_sub_pd(_mm256_add_pd(v, v), _mm256_loadu_pd(out + t)));
        },
        [mid, out](std::size_t t, double v) { mid[t] = (v + v) - out[t]; });
    double* root_out = out + (n - 1);
    wma_fused_avx2(
        mid + (n - 1), N - (n - 1), s, [root_out](std::size_t t, __m256d v) { _mm256_storeu_pd(root_out + t, v); },
        [root_out](std::size_t t, double v) { root_out[t] = v; });
}

}  // namespace qx::detail
