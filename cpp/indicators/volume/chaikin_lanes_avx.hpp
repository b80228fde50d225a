// The four-lane operations of the Chaikin kernel on 256-bit registers, for
// the files built with AVX2 (and AVX-512F). Only those files include this.
#pragma once
#include <immintrin.h>

#include <cstddef>

#include "indicators/volume/ad_line.hpp"

namespace qx::detail {

struct Avx2Lanes {
    using V = __m256d;
    static V load(const double* p) { return _mm256_load_pd(p); }
    static void store(double* p, V x) { _mm256_storeu_pd(p, x); }
    static V set1(double x) { return _mm256_set1_pd(x); }
    static V set(double a0, double a1, double a2, double a3) { return _mm256_set_pd(a3, a2, a1, a0); }
    static V add(V x, V y) { return _mm256_add_pd(x, y); }
    static V sub(V x, V y) { return _mm256_sub_pd(x, y); }
    static V mul(V x, V y) { return _mm256_mul_pd(x, y); }
    static V up1(V x) { return _mm256_blend_pd(_mm256_permute4x64_pd(x, 0x90), _mm256_setzero_pd(), 0x1); }
    static V up2(V x) { return _mm256_permute2f128_pd(x, x, 0x08); }
    static double lane3(V x) {
        const __m128d hi = _mm256_extractf128_pd(x, 1);
        return _mm_cvtsd_f64(_mm_unpackhi_pd(hi, hi));
    }
    // Four rows a step; a lane whose range is 0 is forced to +0.0.
    static void money_flow(const double* h, const double* l, const double* c, const double* v, std::size_t n,
                           double* mfv) {
        const __m256d zero = _mm256_setzero_pd();
        std::size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            const __m256d vh = _mm256_loadu_pd(h + i), vl = _mm256_loadu_pd(l + i), vc = _mm256_loadu_pd(c + i);
            const __m256d range = _mm256_sub_pd(vh, vl);
            const __m256d a = _mm256_sub_pd(vc, vl), b = _mm256_sub_pd(vh, vc);
            const __m256d r = _mm256_mul_pd(_mm256_div_pd(_mm256_sub_pd(a, b), range), _mm256_loadu_pd(v + i));
            _mm256_store_pd(mfv + i, _mm256_andnot_pd(_mm256_cmp_pd(range, zero, _CMP_EQ_OQ), r));
        }
        for (; i < n; ++i) mfv[i] = money_flow_volume(h[i], l[i], c[i], v[i]);
    }
};

}  // namespace qx::detail
