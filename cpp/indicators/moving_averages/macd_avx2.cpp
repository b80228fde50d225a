// AVX2 paths of the MACD batches: the seeded shortcut with hardware fused
// multiply-add, and the blocked kernel (two four-lane groups per eight inputs).
#include <immintrin.h>

#include "indicators/moving_averages/macd.hpp"
#include "indicators/moving_averages/macd_seed.hpp"

namespace qx::detail {

MacdFinal macd_fresh_fma(const double* x, std::size_t n, double* out, const MacdParams& p) {
    return macd_fresh_body(x, n, out, p);
}

namespace {

struct VPowers {
    __m256d a;
    __m256d d1;     // broadcast d
    __m256d d2;     // broadcast d^2
    __m256d lo;     // (d, d^2, d^3, d^4)
    __m256d hi;     // (d^5, d^6, d^7, d^8)
};

VPowers make_vpowers(double a, double c) {
    const double d2 = c * c;
    const double d4 = d2 * d2;
    const double d3 = c * d2;
    VPowers w;
    w.a = _mm256_set1_pd(a);
    w.d1 = _mm256_set1_pd(c);
    w.d2 = _mm256_set1_pd(d2);
    w.lo = _mm256_setr_pd(c, d2, d3, d4);
    w.hi = _mm256_mul_pd(w.lo, _mm256_set1_pd(d4));
    return w;
}

// s = y + d*(0, y0, y1, y2); t = s + d^2*(0, 0, s0, s1). Products and sums
// are separate instructions (two roundings), never fused.
inline __m256d scan4(__m256d y, const VPowers& w) {
    const __m256d zero = _mm256_setzero_pd();
    const __m256d sh1 = _mm256_blend_pd(_mm256_permute4x64_pd(y, 0x90), zero, 0x1);
    const __m256d s = _mm256_add_pd(y, _mm256_mul_pd(w.d1, sh1));
    const __m256d sh2 = _mm256_blend_pd(_mm256_permute4x64_pd(s, 0x40), zero, 0x3);
    return _mm256_add_pd(s, _mm256_mul_pd(w.d2, sh2));
}

// Eight averages from the carried value (broadcast in every lane of `ve`);
// the new carried value is lane 3 of the second group, broadcast again.
inline void group8(__m256d xa, __m256d xb, __m256d& va, __m256d& vb, __m256d& ve, const VPowers& w) {
    const __m256d ya = _mm256_mul_pd(w.a, xa);
    const __m256d yb = _mm256_mul_pd(w.a, xb);
    const __m256d ta = scan4(ya, w);
    __m256d tb = scan4(yb, w);
    const __m256d ta3 = _mm256_permute4x64_pd(ta, 0xFF);
    tb = _mm256_add_pd(tb, _mm256_mul_pd(w.lo, ta3));
    va = _mm256_add_pd(ta, _mm256_mul_pd(w.lo, ve));
    vb = _mm256_add_pd(tb, _mm256_mul_pd(w.hi, ve));
    ve = _mm256_permute4x64_pd(vb, 0xFF);
}

// Four rows (macd, signal, macd - signal) interleaved into twelve doubles.
inline void store_rows4(double* out, const double* m, const double* g) {
    const __m256d vm = _mm256_load_pd(m);
    const __m256d vg = _mm256_load_pd(g);
    const __m256d vh = _mm256_sub_pd(vm, vg);
    const __m256d r0 = _mm256_blend_pd(
        _mm256_blend_pd(_mm256_permute4x64_pd(vm, 0x40), _mm256_permute4x64_pd(vg, 0x00), 0x2),
        _mm256_permute4x64_pd(vh, 0x00), 0x4);
    const __m256d r1 = _mm256_blend_pd(
        _mm256_blend_pd(_mm256_permute4x64_pd(vg, 0x81), _mm256_permute4x64_pd(vh, 0x55), 0x2),
        _mm256_permute4x64_pd(vm, 0xAA), 0x4);
    const __m256d r2 = _mm256_blend_pd(
        _mm256_blend_pd(_mm256_permute4x64_pd(vh, 0xC2), _mm256_permute4x64_pd(vm, 0xFF), 0x2),
        _mm256_permute4x64_pd(vg, 0xFF), 0x4);
    _mm256_storeu_pd(out, r0);
    _mm256_storeu_pd(out + 4, r1);
    _mm256_storeu_pd(out + 8, r2);
}

}  // namespace

MacdFinal macd_kernel_avx2(const double* x, std::size_t n, double* out, const MacdParams& p) {
    MacdFinal st = macd_seed(x, out, p);
    const VPowers wf = make_vpowers(p.af, p.cf);
    const VPowers ws = make_vpowers(p.as, p.cs);
    const VPowers wg = make_vpowers(p.ag, p.cg);
    double fast = st.fast, slow = st.slow, signal = st.signal;
    alignas(32) double mbuf[512];
    alignas(32) double gbuf[512];
    for (std::size_t start = p.ns + p.ng - 1; start < n; start += 512) {
        const std::size_t len = n - start < 512 ? n - start : 512;
        const double* xb = x + start;
        const std::size_t full = len - len % 8;
        std::size_t j = 0;
        // The signal pass over a group's macd values needs only that group,
        // so it runs in the same loop (the values are those of two passes).
        if (full) {
            __m256d ef = _mm256_set1_pd(fast), es = _mm256_set1_pd(slow), eg = _mm256_set1_pd(signal);
            for (; j < full; j += 8) {
                const __m256d xa = _mm256_loadu_pd(xb + j), xc = _mm256_loadu_pd(xb + j + 4);
                __m256d fa, fb, sa, sb, ga, gb;
                group8(xa, xc, fa, fb, ef, wf);
                group8(xa, xc, sa, sb, es, ws);
                const __m256d ma = _mm256_sub_pd(fa, sa), mb = _mm256_sub_pd(fb, sb);
                _mm256_store_pd(mbuf + j, ma);
                _mm256_store_pd(mbuf + j + 4, mb);
                group8(ma, mb, ga, gb, eg, wg);
                _mm256_store_pd(gbuf + j, ga);
                _mm256_store_pd(gbuf + j + 4, gb);
            }
            fast = _mm256_cvtsd_f64(ef);
            slow = _mm256_cvtsd_f64(es);
            signal = _mm256_cvtsd_f64(eg);
        }
        for (; j < len; ++j) {
            fast = p.cf * fast + p.af * xb[j];
            slow = p.cs * slow + p.as * xb[j];
            mbuf[j] = fast - slow;
        }
        j = full;
        for (; j < len; ++j) {
            signal = p.cg * signal + p.ag * mbuf[j];
            gbuf[j] = signal;
        }
        double* ob = out + 3 * start;
        std::size_t k = 0;
        for (; k + 4 <= len; k += 4) store_rows4(ob + 3 * k, mbuf + k, gbuf + k);
        for (; k < len; ++k) {
            ob[3 * k] = mbuf[k];
            ob[3 * k + 1] = gbuf[k];
            ob[3 * k + 2] = mbuf[k] - gbuf[k];
        }
    }
    return {fast, slow, signal};
}

}  // namespace qx::detail
