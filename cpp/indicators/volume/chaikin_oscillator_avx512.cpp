// The Chaikin oscillator's block kernel built for AVX-512F: the money flow
// volumes eight rows a step; the scans and averages as at the AVX2 level.
#include <immintrin.h>

#include "indicators/volume/chaikin_kernel.hpp"
#include "indicators/volume/chaikin_lanes_avx.hpp"

namespace qx::detail {

namespace {
struct Avx512Lanes : Avx2Lanes {
    static void money_flow(const double* h, const double* l, const double* c, const double* v, std::size_t n,
                           double* mfv) {
        const __m512d zero = _mm512_setzero_pd();
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            const __m512d vh = _mm512_loadu_pd(h + i), vl = _mm512_loadu_pd(l + i), vc = _mm512_loadu_pd(c + i);
            const __m512d range = _mm512_sub_pd(vh, vl);
            const __m512d a = _mm512_sub_pd(vc, vl), b = _mm512_sub_pd(vh, vc);
            const __m512d r = _mm512_mul_pd(_mm512_div_pd(_mm512_sub_pd(a, b), range), _mm512_loadu_pd(v + i));
            const __mmask8 flat = _mm512_cmp_pd_mask(range, zero, _CMP_EQ_OQ);
            _mm512_store_pd(mfv + i, _mm512_mask_blend_pd(flat, r, zero));
        }
        for (; i < n; ++i) mfv[i] = money_flow_volume(h[i], l[i], c[i], v[i]);
    }
};
}  // namespace

ChaikinCarry chaikin_block_kernel_avx512(const double* h, const double* l, const double* c, const double* v,
                                         std::size_t m, double* out, ChaikinCarry start, double alpha_fast,
                                         double alpha_slow) {
    return chaikin_kernel_body<Avx512Lanes>(h, l, c, v, m, out, start, alpha_fast, alpha_slow);
}

}  // namespace qx::detail
