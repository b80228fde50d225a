// The four-lane operations of the Chaikin kernel on 256-bit registers, for
// the files built with AVX2 (and AVX-512F). Only those files include this.
#pragma once
#include <immintrin.h>

#include <cstddef>

#include "indicators/volume/chaikin_kernel.hpp"

namespace qx::detail {

// The same lane operations as ScalarLanes, held in one __m256d whose lane k stands for element
// a[k] of ScalarLanes::V, with lane 0 lowest.
struct Avx2Lanes {
    using V = __m256d;
    // An aligned load, so p must be 32-byte aligned. The kernel loads only from its alignas(64)
    // block buffers at multiples of four rows. Stores are unaligned because they also go to the
    // output.
    static V load(const double* p) { return _mm256_load_pd(p); }
    static void store(double* p, V x) { _mm256_storeu_pd(p, x); }
    static V set1(double x) { return _mm256_set1_pd(x); }
    static V set(double a0, double a1, double a2, double a3) { return _mm256_set_pd(a3, a2, a1, a0); }
    static V add(V x, V y) { return _mm256_add_pd(x, y); }
    static V sub(V x, V y) { return _mm256_sub_pd(x, y); }
    static V mul(V x, V y) { return _mm256_mul_pd(x, y); }
    // Permute control 0x90 picks source lanes 0, 0, 1, 2; the blend then puts zero in lane 0,
    // giving {0, x0, x1, x2}.
    static V up1(V x) { return _mm256_blend_pd(_mm256_permute4x64_pd(x, 0x90), _mm256_setzero_pd(), 0x1); }
    // Control 0x08 zeroes the low 128 bits and copies x's low half into the high half, giving {0,
    // 0, x0, x1}.
    static V up2(V x) { return _mm256_permute2f128_pd(x, x, 0x08); }
    // Control 0xFF selects lane 3 for all four lanes.
    static V last(V x) { return _mm256_permute4x64_pd(x, 0xFF); }
    static double first(V x) { return _mm256_cvtsd_f64(x); }
    // Lane 3 is the high element of the upper 128-bit half.
    static double lane3(V x) {
        const __m128d hi = _mm256_extractf128_pd(x, 1);
        return _mm_cvtsd_f64(_mm_unpackhi_pd(hi, hi));
    }
    // The money flow volumes of four rows, a lane whose range is 0 forced to
    // +0.0, with the rows' check folded into `ok`.
    static V money_flow4(const double* o, const double* h, const double* l, const double* c, const double* v,
                         __m256d bnd, __m256d& ok) {
        const __m256d zero = _mm256_setzero_pd(), sign = _mm256_set1_pd(-0.0);
        const __m256d vo = _mm256_loadu_pd(o), vh = _mm256_loadu_pd(h), vl = _mm256_loadu_pd(l),
                      vc = _mm256_loadu_pd(c), vv = _mm256_loadu_pd(v);
        // Ordered compares give an all-ones lane when true and zero when false or when either side
        // is NaN, so a NaN price fails its row.
        __m256d k = _mm256_and_pd(_mm256_cmp_pd(vl, vo, _CMP_LE_OQ), _mm256_cmp_pd(vo, vh, _CMP_LE_OQ));
        k = _mm256_and_pd(k, _mm256_and_pd(_mm256_cmp_pd(vl, vc, _CMP_LE_OQ), _mm256_cmp_pd(vc, vh, _CMP_LE_OQ)));
        // Clearing the sign bit gives |high| without a branch.
        k = _mm256_and_pd(k, _mm256_cmp_pd(_mm256_andnot_pd(sign, vh), bnd, _CMP_LE_OQ));
        k = _mm256_and_pd(k, _mm256_cmp_pd(_mm256_andnot_pd(sign, vl), bnd, _CMP_LE_OQ));
        k = _mm256_and_pd(k, _mm256_and_pd(_mm256_cmp_pd(vv, zero, _CMP_GE_OQ), _mm256_cmp_pd(vv, bnd, _CMP_LE_OQ)));
        ok = _mm256_and_pd(ok, k);
        const __m256d range = _mm256_sub_pd(vh, vl);
        const __m256d a = _mm256_sub_pd(vc, vl), b = _mm256_sub_pd(vh, vc);
        // Each operation rounds on its own, as in money_flow_volume. A zero range makes this lane
        // NaN or infinite, and the mask below replaces it with +0.0.
        const __m256d r = _mm256_mul_pd(_mm256_div_pd(_mm256_sub_pd(a, b), range), vv);
        return _mm256_andnot_pd(_mm256_cmp_pd(range, zero, _CMP_EQ_OQ), r);
    }
    using Check = __m256d;
    // All bits are set in every lane, so each AND with a row mask can only clear lanes.
    static Check check_start() { return _mm256_castsi256_pd(_mm256_set1_epi64x(-1)); }
    // movemask gathers the four sign bits; 0xF means every lane still holds all ones.
    static bool check_end(Check ok) { return _mm256_movemask_pd(ok) == 0xF; }
    static void money_flow8(const double* o, const double* h, const double* l, const double* c, const double* v,
                            double bound, Check& ok, V& lo, V& hi) {
        // Asks for the lines CHAIKIN_AHEAD rows past these eight.
        chaikin_prefetch(o, h, l, c, v, CHAIKIN_AHEAD);
        const __m256d bnd = _mm256_set1_pd(bound);
        lo = money_flow4(o, h, l, c, v, bnd, ok);
        hi = money_flow4(o + 4, h + 4, l + 4, c + 4, v + 4, bnd, ok);
    }
    // Four rows a step; a lane whose range is 0 is forced to +0.0.
    static bool money_flow(const double* o, const double* h, const double* l, const double* c, const double* v,
                           std::size_t n, double bound, double* mfv) {
        const __m256d zero = _mm256_setzero_pd(), bnd = _mm256_set1_pd(bound), sign = _mm256_set1_pd(-0.0);
        __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
        std::size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            // The loop moves four rows per step, so prefetching on every other step asks once per
            // eight rows.
            if ((i & 7) == 0) chaikin_prefetch(o, h, l, c, v, i + CHAIKIN_AHEAD);
            const __m256d vo = _mm256_loadu_pd(o + i), vh = _mm256_loadu_pd(h + i), vl = _mm256_loadu_pd(l + i),
                          vc = _mm256_loadu_pd(c + i), vv = _mm256_loadu_pd(v + i);
            __m256d ok = _mm256_and_pd(_mm256_cmp_pd(vl, vo, _CMP_LE_OQ), _mm256_cmp_pd(vo, vh, _CMP_LE_OQ));
            ok = _mm256_and_pd(ok, _mm256_and_pd(_mm256_cmp_pd(vl, vc, _CMP_LE_OQ), _mm256_cmp_pd(vc, vh, _CMP_LE_OQ)));
            ok = _mm256_and_pd(ok, _mm256_cmp_pd(_mm256_andnot_pd(sign, vh), bnd, _CMP_LE_OQ));
            ok = _mm256_and_pd(ok, _mm256_cmp_pd(_mm256_andnot_pd(sign, vl), bnd, _CMP_LE_OQ));
            ok = _mm256_and_pd(ok, _mm256_and_pd(_mm256_cmp_pd(vv, zero, _CMP_GE_OQ), _mm256_cmp_pd(vv, bnd, _CMP_LE_OQ)));
            all = _mm256_and_pd(all, ok);
            const __m256d range = _mm256_sub_pd(vh, vl);
            const __m256d a = _mm256_sub_pd(vc, vl), b = _mm256_sub_pd(vh, vc);
            const __m256d r = _mm256_mul_pd(_mm256_div_pd(_mm256_sub_pd(a, b), range), vv);
            _mm256_storeu_pd(mfv + i, _mm256_andnot_pd(_mm256_cmp_pd(range, zero, _CMP_EQ_OQ), r));
        }
        // Rows after the last full group of four go through the scalar check and formula.
        bool good = _mm256_movemask_pd(all) == 0xF;
        for (; i < n; ++i) {
            good &= chaikin_row_ok(o[i], h[i], l[i], c[i], v[i], bound);
            mfv[i] = money_flow_volume(h[i], l[i], c[i], v[i]);
        }
        return good;
    }
};

}  // namespace qx::detail
