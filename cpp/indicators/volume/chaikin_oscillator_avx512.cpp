// The Chaikin oscillator's block kernel built for AVX-512F: the money flow
// volumes (and the row check) eight rows a step; the scans and averages as at
// the AVX2 level.
// GCC 12's own headers build the halves of a 512-bit register from an
// undefined source operand and then warn about it; the halves are defined.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include "indicators/volume/chaikin_kernel.hpp"
#include "indicators/volume/chaikin_lanes_avx.hpp"

namespace qx::detail {

namespace {
// Inherits everything from Avx2Lanes except the row-check type and the two money-flow passes. V
// stays the lane type the inherited scans use, which is why eight rows come back as two four-row
// halves.
struct Avx512Lanes : Avx2Lanes {
    using Check = __mmask8;
    static Check check_start() { return 0xFF; }
    // Passes only when no row cleared its bit; a failing third row, for example, leaves 0xFB.
    static bool check_end(Check ok) { return ok == 0xFF; }
    static void money_flow8(const double* o, const double* h, const double* l, const double* c, const double* v,
                            double bound, Check& ok, V& lo, V& hi) {
        chaikin_prefetch(o, h, l, c, v, CHAIKIN_AHEAD);
        const __m512d zero = _mm512_setzero_pd(), bnd = _mm512_set1_pd(bound);
        const __m512d vo = _mm512_loadu_pd(o), vh = _mm512_loadu_pd(h), vl = _mm512_loadu_pd(l),
                      vc = _mm512_loadu_pd(c), vv = _mm512_loadu_pd(v);
        // Ordered compares are false on NaN, so a NaN in any column clears that row's bit. High
        // and low must lie within `bound` in magnitude, open and close within [low, high], and
        // volume within [0, bound].
        ok &= _mm512_cmp_pd_mask(vl, vo, _CMP_LE_OQ) & _mm512_cmp_pd_mask(vo, vh, _CMP_LE_OQ) &
              _mm512_cmp_pd_mask(vl, vc, _CMP_LE_OQ) & _mm512_cmp_pd_mask(vc, vh, _CMP_LE_OQ) &
              _mm512_cmp_pd_mask(_mm512_abs_pd(vh), bnd, _CMP_LE_OQ) &
              _mm512_cmp_pd_mask(_mm512_abs_pd(vl), bnd, _CMP_LE_OQ) & _mm512_cmp_pd_mask(vv, zero, _CMP_GE_OQ) &
              _mm512_cmp_pd_mask(vv, bnd, _CMP_LE_OQ);
        const __m512d range = _mm512_sub_pd(vh, vl);
        const __m512d a = _mm512_sub_pd(vc, vl), b = _mm512_sub_pd(vh, vc);
        // ((c - l) - (h - c)) / (h - l) * v. For h=10, l=8, c=9.5, v=100: (1.5 - 0.5) / 2 * 100 =
        // 50.
        const __m512d r = _mm512_mul_pd(_mm512_div_pd(_mm512_sub_pd(a, b), range), vv);
        // A zero range would make the quotient NaN or infinite, so a flat row's money flow is
        // forced to 0. A NaN range compares unequal to zero and keeps its computed value.
        const __m512d m = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(range, zero, _CMP_EQ_OQ), r, zero);
        // The low four rows go to `lo`, the high four to `hi`.
        lo = _mm512_castpd512_pd256(m);
        hi = _mm512_extractf64x4_pd(m, 1);
    }
    // The whole-column pass: writes n money flow volumes to mfv and reports whether every row
    // passed the check.
    static bool money_flow(const double* o, const double* h, const double* l, const double* c, const double* v,
                           std::size_t n, double bound, double* mfv) {
        const __m512d zero = _mm512_setzero_pd(), bnd = _mm512_set1_pd(bound);
        __mmask8 all = 0xFF;
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            chaikin_prefetch(o, h, l, c, v, i + CHAIKIN_AHEAD);
            const __m512d vo = _mm512_loadu_pd(o + i), vh = _mm512_loadu_pd(h + i), vl = _mm512_loadu_pd(l + i),
                          vc = _mm512_loadu_pd(c + i), vv = _mm512_loadu_pd(v + i);
            __mmask8 ok = _mm512_cmp_pd_mask(vl, vo, _CMP_LE_OQ) & _mm512_cmp_pd_mask(vo, vh, _CMP_LE_OQ);
            ok &= _mm512_cmp_pd_mask(vl, vc, _CMP_LE_OQ) & _mm512_cmp_pd_mask(vc, vh, _CMP_LE_OQ);
            ok &= _mm512_cmp_pd_mask(_mm512_abs_pd(vh), bnd, _CMP_LE_OQ) &
                  _mm512_cmp_pd_mask(_mm512_abs_pd(vl), bnd, _CMP_LE_OQ);
            ok &= _mm512_cmp_pd_mask(vv, zero, _CMP_GE_OQ) & _mm512_cmp_pd_mask(vv, bnd, _CMP_LE_OQ);
            // A bit cleared in any step stays cleared, so one bad row fails the whole pass.
            all &= ok;
            const __m512d range = _mm512_sub_pd(vh, vl);
            const __m512d a = _mm512_sub_pd(vc, vl), b = _mm512_sub_pd(vh, vc);
            const __m512d r = _mm512_mul_pd(_mm512_div_pd(_mm512_sub_pd(a, b), range), vv);
            const __mmask8 flat = _mm512_cmp_pd_mask(range, zero, _CMP_EQ_OQ);
            // The aligned store requires mfv to be 64-byte aligned, since i advances in multiples
            // of eight.
            _mm512_store_pd(mfv + i, _mm512_mask_blend_pd(flat, r, zero));
        }
        bool good = all == 0xFF;
        // For n = 13, the vector loop covers rows 0 to 7 and this loop rows 8 to 12. Rows after a
        // failure are still written.
        for (; i < n; ++i) {
            good &= chaikin_row_ok(o[i], h[i], l[i], c[i], v[i], bound);
            mfv[i] = money_flow_volume(h[i], l[i], c[i], v[i]);
        }
        return good;
    }
};
}  // namespace

// The same kernel template, here with eight-row money flow and the inherited AVX2 scans.
bool chaikin_block_kernel_avx512(const double* o, const double* h, const double* l, const double* c,
                                 const double* v, std::size_t m, double* out, ChaikinCarry& carry, double alpha_fast,
                                 double alpha_slow, double bound) {
    return chaikin_kernel_body<Avx512Lanes>(o, h, l, c, v, m, out, carry, alpha_fast, alpha_slow, bound);
}

}  // namespace qx::detail
