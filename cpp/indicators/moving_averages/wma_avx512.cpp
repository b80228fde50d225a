// GCC 12 flags the intrinsics' own _mm512_undefined_pd() placeholders.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <immintrin.h>

#include "indicators/moving_averages/wma.hpp"
#include "indicators/moving_averages/wma_simd.hpp"

namespace qx::detail {

namespace {

// Two independent four-lane scans, one per half.
inline __m512d prefix4x2(__m512d d) {
    const __m512d s1 = _mm512_mask_blend_pd(0x11, _mm512_add_pd(d, _mm512_permutex_pd(d, 0x90)), d);
    return _mm512_mask_blend_pd(0x33, _mm512_add_pd(s1, _mm512_permutex_pd(s1, 0x40)), s1);
}

inline __m512d lane(__m512d v, long long i) { return _mm512_permutexvar_pd(_mm512_set1_epi64(i), v); }

}  // namespace

// The AVX2 kernel's arithmetic, element for element: blocks of four in pairs,
// the second block's carries (S + P3, W + P3 of the first) applied with masked
// additions so that the first block's lanes see exactly the AVX2 operations;
// outputs stored eight at a time.
void wma_kernel_avx512(const double* x, std::size_t n, std::size_t p, double* out) {
    const double pd = static_cast<double>(p);
    const double r = 1.0 / (((pd + 1.0) * pd) * 0.5);
    const __m512d vp = _mm512_set1_pd(pd);
    const __m512d vr = _mm512_set1_pd(r);
    const __m512i shift_idx = _mm512_setr_epi64(8, 0, 1, 2, 3, 4, 5, 6);
    const std::size_t lap = 16 * p;
    const __m256d vp4 = _mm256_set1_pd(pd);
    const __m256d vr4 = _mm256_set1_pd(r);
    auto emit1 = [out](std::size_t t, double v) { out[t] = v; };
    for (std::size_t t0 = p - 1; t0 < n; t0 += lap) {
        WmaLap a;
        a.start(x, t0, p, r, out + t0);
        const std::size_t end = (t0 + lap < n) ? t0 + lap : n;
        std::size_t t = t0 + 1;
        if (t + 8 <= end) {
            __m512d Sb = _mm512_set1_pd(_mm256_cvtsd_f64(a.Sb));
            __m512d Wb = _mm512_set1_pd(_mm256_cvtsd_f64(a.Wb));
            for (; t + 8 <= end; t += 8) {
                const __m512d xv = _mm512_loadu_pd(x + t);
                const __m512d PS = prefix4x2(_mm512_sub_pd(xv, _mm512_loadu_pd(x + t - p)));
                const __m512d S1 = _mm512_add_pd(Sb, lane(PS, 3));
                const __m512d Sbases = _mm512_mask_blend_pd(0xF0, Sb, S1);
                const __m512d Svec = _mm512_add_pd(Sbases, PS);
                const __m512d Sprev = _mm512_permutex2var_pd(Svec, shift_idx, Sb);
                Sb = _mm512_add_pd(S1, lane(PS, 7));
                const __m512d PW = prefix4x2(_mm512_sub_pd(_mm512_mul_pd(vp, xv), Sprev));
                const __m512d W1 = _mm512_add_pd(Wb, lane(PW, 3));
                const __m512d Wbases = _mm512_mask_blend_pd(0xF0, Wb, W1);
                _mm512_storeu_pd(out + t, _mm512_mul_pd(_mm512_add_pd(Wbases, PW), vr));
                Wb = _mm512_add_pd(W1, lane(PW, 7));
            }
            a.Sb = _mm256_set1_pd(_mm512_cvtsd_f64(Sb));
            a.Wb = _mm256_set1_pd(_mm512_cvtsd_f64(Wb));
        }
        // The rest of the lap as the AVX2 kernel takes it.
        for (; t + 4 <= end; t += 4) _mm256_storeu_pd(out + t, a.block(x, t, p, vp4, vr4));
        a.tail(x, t, end, p, pd, r, emit1);
    }
}

}  // namespace qx::detail
