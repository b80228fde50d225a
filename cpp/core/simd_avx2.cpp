#include "core/simd_avx2.hpp"

#include <immintrin.h>

#include <cmath>
#include <limits>

namespace qx::detail {

namespace {
inline __m256d vabs(__m256d x) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), x); }
}  // namespace

bool hlc_avx2(const double* h, const double* l, const double* c, std::size_t n) {
    const __m256d inf = _mm256_set1_pd(std::numeric_limits<double>::infinity());
    __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        for (std::size_t k = 0; k < 8; k += 4) {
            __m256d vh = _mm256_loadu_pd(h + i + k), vl = _mm256_loadu_pd(l + i + k),
                    vc = _mm256_loadu_pd(c + i + k);
            __m256d ok = _mm256_and_pd(_mm256_cmp_pd(vabs(vh), inf, _CMP_LT_OQ),
                                       _mm256_cmp_pd(vabs(vl), inf, _CMP_LT_OQ));
            ok = _mm256_and_pd(ok, _mm256_cmp_pd(vl, vc, _CMP_LE_OQ));
            ok = _mm256_and_pd(ok, _mm256_cmp_pd(vc, vh, _CMP_LE_OQ));
            all = _mm256_and_pd(all, ok);
        }
    }
    bool good = _mm256_movemask_pd(all) == 0xF;
    for (; i < n; ++i) good &= std::isfinite(h[i]) && std::isfinite(l[i]) && l[i] <= c[i] && c[i] <= h[i];
    return good;
}

bool ohlcv_avx2(const double* o, const double* h, const double* l, const double* c, const double* v,
                std::size_t n, double bound) {
    const __m256d b = _mm256_set1_pd(bound), zero = _mm256_setzero_pd();
    __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        for (std::size_t k = 0; k < 8; k += 4) {
            __m256d vo = _mm256_loadu_pd(o + i + k), vh = _mm256_loadu_pd(h + i + k),
                    vl = _mm256_loadu_pd(l + i + k), vc = _mm256_loadu_pd(c + i + k),
                    vv = _mm256_loadu_pd(v + i + k);
            __m256d ok = _mm256_and_pd(_mm256_cmp_pd(vl, vo, _CMP_LE_OQ), _mm256_cmp_pd(vo, vh, _CMP_LE_OQ));
            ok = _mm256_and_pd(ok, _mm256_cmp_pd(vl, vc, _CMP_LE_OQ));
            ok = _mm256_and_pd(ok, _mm256_cmp_pd(vc, vh, _CMP_LE_OQ));
            ok = _mm256_and_pd(ok, _mm256_cmp_pd(vabs(vh), b, _CMP_LE_OQ));
            ok = _mm256_and_pd(ok, _mm256_cmp_pd(vabs(vl), b, _CMP_LE_OQ));
            ok = _mm256_and_pd(ok, _mm256_cmp_pd(vv, zero, _CMP_GE_OQ));
            ok = _mm256_and_pd(ok, _mm256_cmp_pd(vv, b, _CMP_LE_OQ));
            all = _mm256_and_pd(all, ok);
        }
    }
    bool good = _mm256_movemask_pd(all) == 0xF;
    for (; i < n; ++i)
        good &= l[i] <= o[i] && o[i] <= h[i] && l[i] <= c[i] && c[i] <= h[i] && std::fabs(h[i]) <= bound &&
                std::fabs(l[i]) <= bound && v[i] >= 0.0 && v[i] <= bound;
    return good;
}

}  // namespace qx::detail
