/*
 * AVX-512F form of the OHLCV acceptance test. Full groups of eight rows are checked with 8-lane
 * compares into a bitmask, ANDed over all groups. The remaining zero to seven rows go to
 * ohlcv_avx2, which handles them with its group of four and scalar tail.
 */
#include <immintrin.h>

#include <cmath>

#include "core/simd_avx2.hpp"

namespace qx::detail {

// Blocks of eight rows in one 8-lane pass; the remainders go through the AVX2 form.
bool ohlcv_avx512(const double* o, const double* h, const double* l, const double* c, const double* v,
                  std::size_t n, double bound) {
    const __m512d b = _mm512_set1_pd(bound), zero = _mm512_setzero_pd();
    __mmask8 all = 0xFF;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m512d vo = _mm512_loadu_pd(o + i), vh = _mm512_loadu_pd(h + i), vl = _mm512_loadu_pd(l + i),
                      vc = _mm512_loadu_pd(c + i), vv = _mm512_loadu_pd(v + i);
        __mmask8 ok = _mm512_cmp_pd_mask(vl, vo, _CMP_LE_OQ) & _mm512_cmp_pd_mask(vo, vh, _CMP_LE_OQ);
        ok &= _mm512_cmp_pd_mask(vl, vc, _CMP_LE_OQ) & _mm512_cmp_pd_mask(vc, vh, _CMP_LE_OQ);
        ok &= _mm512_cmp_pd_mask(_mm512_abs_pd(vh), b, _CMP_LE_OQ) & _mm512_cmp_pd_mask(_mm512_abs_pd(vl), b, _CMP_LE_OQ);
        ok &= _mm512_cmp_pd_mask(vv, zero, _CMP_GE_OQ) & _mm512_cmp_pd_mask(vv, b, _CMP_LE_OQ);
        all &= ok;
    }
    // Any failed lane returns false before the remainder is looked at; with n = 20, rows 0 to 15
    // are checked here and rows 16 to 19 through ohlcv_avx2.
    if (all != 0xFF) return false;
    return ohlcv_avx2(o + i, h + i, l + i, c + i, v + i, n - i, bound);
}

}  // namespace qx::detail
