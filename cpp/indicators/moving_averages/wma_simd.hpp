// Four-lane building blocks shared by the WMA and HMA vector kernels. Include
// only from translation units compiled for AVX2.
#pragma once
#include <immintrin.h>

#include <cstddef>

#include "indicators/moving_averages/wma.hpp"

namespace qx::detail {

inline double last_lane(__m256d v) {
    const __m128d h = _mm256_extractf128_pd(v, 1);
    return _mm_cvtsd_f64(_mm_unpackhi_pd(h, h));
}

// (d0, d0 + d1, d0 + (d1 + d2), (d0 + d1) + (d2 + d3)); lanes without a
// neighbour keep their value.
inline __m256d prefix4(__m256d d) {
    const __m256d s1 = _mm256_blend_pd(_mm256_add_pd(d, _mm256_permute4x64_pd(d, 0x90)), d, 0x1);
    return _mm256_blend_pd(_mm256_add_pd(s1, _mm256_permute4x64_pd(s1, 0x40)), s1, 0x3);
}

// Lanes as the scalar lane_window_sum: eight lanes (two vectors), four more
// into the first vector when p mod 8 >= 4, folded ((l0+l4) + (l1+l5)) + ((l2+l6) + (l3+l7)).
inline double lane_window_sum_avx2(const double* w, std::size_t p) {
    __m256d A = _mm256_setzero_pd();
    __m256d B = _mm256_setzero_pd();
    const std::size_t full8 = p / 8 * 8;
    std::size_t k = 0;
    for (; k < full8; k += 8) {
        A = _mm256_add_pd(A, _mm256_loadu_pd(w + k));
        B = _mm256_add_pd(B, _mm256_loadu_pd(w + k + 4));
    }
    if (p % 8 >= 4) {
        A = _mm256_add_pd(A, _mm256_loadu_pd(w + k));
        k += 4;
    }
    alignas(32) double c[4];
    _mm256_store_pd(c, _mm256_add_pd(A, B));
    double acc = (c[0] + c[1]) + (c[2] + c[3]);
    for (; k < p; ++k) acc += w[k];
    return acc;
}

// One lap of the fast weighted average, in one pass: the plain window sum S_t
// and the weighted sum W_t advance together, block by block, with exactly the
// operations of the two-phase description (window sums first, then
// W += p x - S_(t-1)), so the values are the same doubles. S and W are carried
// as broadcast vectors; S_(t-1) of a block's first lane is the carried S.
struct WmaLap {
    __m256d Sb, Wb;

    inline void start(const double* x, std::size_t t0, std::size_t p, double r, double* first) {
        const double S = lane_window_sum_avx2(x + t0 + 1 - p, p);
        const double W = wma_exact_weighted(x + t0 + 1 - p, p);
        *first = W * r;
        Sb = _mm256_set1_pd(S);
        Wb = _mm256_set1_pd(W);
    }
    // The averages of rows t .. t+3.
    inline __m256d block(const double* x, std::size_t t, std::size_t p, __m256d vp, __m256d vr) {
        const __m256d xv = _mm256_loadu_pd(x + t);
        const __m256d PS = prefix4(_mm256_sub_pd(xv, _mm256_loadu_pd(x + t - p)));
        // S_(t-1) .. S_(t+2): lanes 1-3 are S + P0 .. S + P2, lane 0 the carried S.
        const __m256d Sprev = _mm256_blend_pd(_mm256_add_pd(Sb, _mm256_permute4x64_pd(PS, 0x90)), Sb, 0x1);
        Sb = _mm256_add_pd(Sb, _mm256_permute4x64_pd(PS, 0xFF));
        const __m256d PW = prefix4(_mm256_sub_pd(_mm256_mul_pd(vp, xv), Sprev));
        const __m256d v = _mm256_mul_pd(_mm256_add_pd(Wb, PW), vr);
        Wb = _mm256_add_pd(Wb, _mm256_permute4x64_pd(PW, 0xFF));
        return v;
    }
    // The leftovers of a lap one at a time.
    template <class Emit1>
    inline void tail(const double* x, std::size_t t, std::size_t end, std::size_t p, double pd, double r,
                     Emit1& emit1) {
        double S = _mm256_cvtsd_f64(Sb);
        double W = _mm256_cvtsd_f64(Wb);
        double prev = S;
        for (; t < end; ++t) {
            S = S + (x[t] - x[t - p]);
            const double d = pd * x[t] - prev;
            prev = S;
            W = W + d;
            emit1(t, W * r);
        }
    }
};

// The fast weighted average of x into rows p-1 .. n-1. Laps are independent
// (each starts from exact sums), so two of them run interleaved to keep more
// work in flight. `emit(t, v)` takes four averages t .. t+3, `emit1(t, v)` one.
template <class Emit, class Emit1>
inline void wma_fused_avx2(const double* x, std::size_t n, std::size_t p, Emit emit, Emit1 emit1) {
    const double pd = static_cast<double>(p);
    const double r = 1.0 / (((pd + 1.0) * pd) * 0.5);
    const __m256d vp = _mm256_set1_pd(pd);
    const __m256d vr = _mm256_set1_pd(r);
    const std::size_t lap = 16 * p;
    const std::size_t body = (lap - 1) / 4 * 4;  // block rows of a full lap after its first row
    std::size_t t0 = p - 1;
    for (; t0 + 2 * lap <= n; t0 += 2 * lap) {
        WmaLap a, b;
        double fa, fb;
        a.start(x, t0, p, r, &fa);
        b.start(x, t0 + lap, p, r, &fb);
        emit1(t0, fa);
        emit1(t0 + lap, fb);
        for (std::size_t k = 1; k < 1 + body; k += 4) {
            const __m256d va = a.block(x, t0 + k, p, vp, vr);
            const __m256d vb = b.block(x, t0 + lap + k, p, vp, vr);
            emit(t0 + k, va);
            emit(t0 + lap + k, vb);
        }
        a.tail(x, t0 + 1 + body, t0 + lap, p, pd, r, emit1);
        b.tail(x, t0 + lap + 1 + body, t0 + 2 * lap, p, pd, r, emit1);
    }
    for (; t0 < n; t0 += lap) {
        WmaLap a;
        double fa;
        a.start(x, t0, p, r, &fa);
        emit1(t0, fa);
        const std::size_t end = (t0 + lap < n) ? t0 + lap : n;
        std::size_t t = t0 + 1;
        for (; t + 4 <= end; t += 4) emit(t, a.block(x, t, p, vp, vr));
        a.tail(x, t, end, p, pd, r, emit1);
    }
}

}  // namespace qx::detail
