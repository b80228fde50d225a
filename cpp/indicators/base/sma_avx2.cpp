#include <immintrin.h>

#include <cmath>

#include "indicators/base/sma.hpp"

namespace qx::detail {

double sma_window_sum(const double* w, std::size_t p);

namespace {

// The kernel; with Watch it also tells whether a row t >= p may have met
// |x[t - p]| > DWARF_RATIO * |x[t]|: false when every lap's values, those
// leaving it included, are of one sign within the ratio of one another
// (sma_quiet_range over their least and largest, kept beside the sums; the
// input is finite, as every kernel's is).
template <bool Watch>
bool kernel(const double* x, std::size_t n, std::size_t p, double* out, std::span<const std::size_t> restarts) {
    const double r = 1.0 / static_cast<double>(p);
    const __m256d vr = _mm256_set1_pd(r);
    bool seen = false;
    sma_laps(n, p, restarts, [&](std::size_t t0, std::size_t end) {
        double S = sma_window_sum(x + t0 + 1 - p, p);
        out[t0] = S * r;
        __m256d lo4 = _mm256_set1_pd(HUGE_VAL), hi4 = _mm256_set1_pd(-HUGE_VAL);
        double lo = HUGE_VAL, hi = -HUGE_VAL;
        if constexpr (Watch) {
            for (std::size_t k = t0 + 1 - p; k <= t0; ++k) {
                lo = x[k] < lo ? x[k] : lo;
                hi = x[k] > hi ? x[k] : hi;
            }
        }
        std::size_t t = t0 + 1;
        for (; t + 4 <= end; t += 4) {
            const __m256d a = _mm256_loadu_pd(x + t);
            if constexpr (Watch) {
                lo4 = _mm256_min_pd(lo4, a);
                hi4 = _mm256_max_pd(hi4, a);
            }
            const __m256d d = _mm256_sub_pd(a, _mm256_loadu_pd(x + t - p));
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
            if constexpr (Watch) {
                lo = x[t] < lo ? x[t] : lo;
                hi = x[t] > hi ? x[t] : hi;
            }
            S = S + (x[t] - x[t - p]);
            out[t] = S * r;
        }
        if constexpr (Watch) {
            alignas(32) double l[4], h[4];
            _mm256_store_pd(l, lo4);
            _mm256_store_pd(h, hi4);
            for (int k = 0; k < 4; ++k) {
                lo = l[k] < lo ? l[k] : lo;
                hi = h[k] > hi ? h[k] : hi;
            }
            seen = seen || !sma_quiet_range(lo, hi);
        }
    });
    return seen;
}

}  // namespace

void sma_kernel_avx2(const double* x, std::size_t n, std::size_t period, double* out,
                     std::span<const std::size_t> restarts) {
    kernel<false>(x, n, period, out, restarts);
}

bool sma_kernel_avx2_watching(const double* x, std::size_t n, std::size_t period, double* out) {
    return kernel<true>(x, n, period, out, {});
}

}  // namespace qx::detail
