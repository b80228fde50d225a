// AVX2 paths of the MACD batches: the seeded shortcut with hardware fused
// multiply-add, and the blocked kernel (two four-lane groups per eight inputs).
#include <immintrin.h>

#include "indicators/moving_averages/macd.hpp"
#include "indicators/moving_averages/macd_seed.hpp"

namespace qx::detail {

std::optional<MacdFinal> macd_fresh_fma(const double* x, std::size_t n, double* out, const MacdParams& p) {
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

// Four groups of eight at once, one group per lane: register k holds input k
// of each group. Every value takes exactly the operations of group8 (the same
// scans, carries and products, with the same d x 0 terms); only the carried
// value differs per lane and is chained through the lanes one group after the
// other.
struct QPowers {
    __m256d a, d1, d2;
    __m256d d1z, d2z;  // d x 0 and d^2 x 0
    __m256d pw[9];     // pw[k] = d^k broadcast, k = 1 .. 8
    double d8;
};

QPowers make_qpowers(double a, double c) {
    const double d2 = c * c;
    const double d4 = d2 * d2;
    const double d3 = c * d2;
    QPowers w;
    w.a = _mm256_set1_pd(a);
    w.d1 = _mm256_set1_pd(c);
    w.d2 = _mm256_set1_pd(d2);
    w.d1z = _mm256_mul_pd(w.d1, _mm256_setzero_pd());
    w.d2z = _mm256_mul_pd(w.d2, _mm256_setzero_pd());
    const double lo[4] = {c, d2, d3, d4};
#pragma GCC unroll 8
    for (int k = 0; k < 4; ++k) {
        w.pw[k + 1] = _mm256_set1_pd(lo[k]);
        w.pw[k + 5] = _mm256_set1_pd(lo[k] * d4);
    }
    w.pw[0] = _mm256_setzero_pd();
    w.d8 = d4 * d4;
    return w;
}

[[gnu::always_inline]] inline void scan4_cols(const __m256d* y, __m256d* t, const QPowers& w) {
    const __m256d s0 = _mm256_add_pd(y[0], w.d1z);
    const __m256d s1 = _mm256_add_pd(y[1], _mm256_mul_pd(w.d1, y[0]));
    const __m256d s2 = _mm256_add_pd(y[2], _mm256_mul_pd(w.d1, y[1]));
    const __m256d s3 = _mm256_add_pd(y[3], _mm256_mul_pd(w.d1, y[2]));
    t[0] = _mm256_add_pd(s0, w.d2z);
    t[1] = _mm256_add_pd(s1, w.d2z);
    t[2] = _mm256_add_pd(s2, _mm256_mul_pd(w.d2, s0));
    t[3] = _mm256_add_pd(s3, _mm256_mul_pd(w.d2, s1));
}

// v[k] lane g = average after input k of group g, from the carried value e
// before group 0; returns the value after group 3.
[[gnu::always_inline]] inline double quad8(const __m256d* x, __m256d* v, double e, const QPowers& w) {
    __m256d y[8], t[4], u[4];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) y[k] = _mm256_mul_pd(w.a, x[k]);
    scan4_cols(y, t, w);
    scan4_cols(y + 4, u, w);
#pragma GCC unroll 8
    for (int k = 0; k < 4; ++k) u[k] = _mm256_add_pd(u[k], _mm256_mul_pd(w.pw[k + 1], t[3]));
    alignas(32) double last[4];
    alignas(32) double ev[4];
    _mm256_store_pd(last, u[3]);
    double c = e;
#pragma GCC unroll 8
    for (int g = 0; g < 4; ++g) {
        ev[g] = c;
        c = last[g] + w.d8 * c;
    }
    const __m256d E = _mm256_load_pd(ev);
#pragma GCC unroll 8
    for (int k = 0; k < 4; ++k) {
        v[k] = _mm256_add_pd(t[k], _mm256_mul_pd(w.pw[k + 1], E));
        v[k + 4] = _mm256_add_pd(u[k], _mm256_mul_pd(w.pw[k + 5], E));
    }
    return c;
}

// Rows k of the four groups (macd, signal, macd - signal); group g's row is
// 8 rows (24 doubles) after group g-1's.
[[gnu::always_inline]] inline void store_quad_row(double* o, __m256d m, __m256d g) {
    const __m256d h = _mm256_sub_pd(m, g);
    const __m256d lo = _mm256_unpacklo_pd(m, g);  // groups 0 | 2
    const __m256d hi = _mm256_unpackhi_pd(m, g);  // groups 1 | 3
    const __m128d h01 = _mm256_castpd256_pd128(h);
    const __m128d h23 = _mm256_extractf128_pd(h, 1);
    _mm_storeu_pd(o, _mm256_castpd256_pd128(lo));
    _mm_store_sd(o + 2, h01);
    _mm_storeu_pd(o + 24, _mm256_castpd256_pd128(hi));
    _mm_storeh_pd(o + 26, h01);
    _mm_storeu_pd(o + 48, _mm256_extractf128_pd(lo, 1));
    _mm_store_sd(o + 50, h23);
    _mm_storeu_pd(o + 72, _mm256_extractf128_pd(hi, 1));
    _mm_storeh_pd(o + 74, h23);
}

[[gnu::always_inline]] inline void load_cols8(const double* xb, __m256d* x) {
    // x[k] lane g = xb[8 g + k]
#pragma GCC unroll 8
    for (int h = 0; h < 8; h += 4) {
#pragma GCC unroll 8
        for (int q = 0; q < 4; q += 2) {
            const double* b = xb + h + q;
            const __m256d a = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(b)), _mm_loadu_pd(b + 16), 1);
            const __m256d c = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(b + 8)), _mm_loadu_pd(b + 24), 1);
            x[h + q] = _mm256_unpacklo_pd(a, c);
            x[h + q + 1] = _mm256_unpackhi_pd(a, c);
        }
    }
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
    const QPowers qf = make_qpowers(p.af, p.cf);
    const QPowers qs = make_qpowers(p.as, p.cs);
    const QPowers qg = make_qpowers(p.ag, p.cg);
    for (std::size_t start = p.ns + p.ng - 1; start < n; start += 512) {
        const std::size_t len = n - start < 512 ? n - start : 512;
        const double* xb = x + start;
        double* ob = out + 3 * start;
        const std::size_t full = len - len % 8;
        std::size_t j = 0;
        // Four groups at a time, written straight to the output.
        for (; j + 32 <= full; j += 32) {
            __m256d xc[8], f[8], sl[8], m[8], g[8];
            load_cols8(xb + j, xc);
            fast = quad8(xc, f, fast, qf);
            slow = quad8(xc, sl, slow, qs);
#pragma GCC unroll 8
            for (int k = 0; k < 8; ++k) m[k] = _mm256_sub_pd(f[k], sl[k]);
            signal = quad8(m, g, signal, qg);
#pragma GCC unroll 8
            for (int k = 0; k < 8; ++k) store_quad_row(ob + 3 * (j + k), m[k], g[k]);
        }
        const std::size_t j0 = j;
        // The signal pass over a group's macd values needs only that group,
        // so it runs in the same loop (the values are those of two passes).
        if (j < full) {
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
        std::size_t k = j0;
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
