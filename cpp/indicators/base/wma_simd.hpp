// Four-lane building blocks shared by the WMA and HMA vector kernels. Include
// only from translation units compiled for AVX2.
#pragma once
#include <immintrin.h>

#include <cstddef>

#include "indicators/base/wma.hpp"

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

// Four rows of four laps at once, one lap per lane: c_i holds row i of lap L
// (at byte offset L x stride from the row of lap 0) in lane L. Each pair of
// lanes is filled by 128-bit loads (no shuffle), then one in-lane unpack per
// output vector; stores undo the same way.
struct LapRows {
    std::size_t stride;   // bytes from one lap to the next
    std::size_t stride3;  // 3 x stride

    static inline __m128d ld(const char* a) { return _mm_loadu_pd(reinterpret_cast<const double*>(a)); }
    static inline void st(char* a, __m128d v) { _mm_storeu_pd(reinterpret_cast<double*>(a), v); }

    inline void load(const double* base, __m256d& c0, __m256d& c1, __m256d& c2, __m256d& c3) const {
        const char* a = reinterpret_cast<const char*>(base);
        const std::size_t s = stride, s3 = stride3;
        const __m256d a01 = _mm256_insertf128_pd(_mm256_castpd128_pd256(ld(a)), ld(a + 2 * s), 1);
        const __m256d b01 = _mm256_insertf128_pd(_mm256_castpd128_pd256(ld(a + s)), ld(a + s3), 1);
        const __m256d a23 = _mm256_insertf128_pd(_mm256_castpd128_pd256(ld(a + 16)), ld(a + 2 * s + 16), 1);
        const __m256d b23 = _mm256_insertf128_pd(_mm256_castpd128_pd256(ld(a + s + 16)), ld(a + s3 + 16), 1);
        c0 = _mm256_unpacklo_pd(a01, b01);
        c1 = _mm256_unpackhi_pd(a01, b01);
        c2 = _mm256_unpacklo_pd(a23, b23);
        c3 = _mm256_unpackhi_pd(a23, b23);
    }
    inline void store(double* base, __m256d c0, __m256d c1, __m256d c2, __m256d c3) const {
        char* a = reinterpret_cast<char*>(base);
        const std::size_t s = stride, s3 = stride3;
        const __m256d l01 = _mm256_unpacklo_pd(c0, c1);  // lap 0 | lap 2
        const __m256d h01 = _mm256_unpackhi_pd(c0, c1);  // lap 1 | lap 3
        const __m256d l23 = _mm256_unpacklo_pd(c2, c3);
        const __m256d h23 = _mm256_unpackhi_pd(c2, c3);
        st(a, _mm256_castpd256_pd128(l01));
        st(a + 16, _mm256_castpd256_pd128(l23));
        st(a + s, _mm256_castpd256_pd128(h01));
        st(a + s + 16, _mm256_castpd256_pd128(h23));
        st(a + 2 * s, _mm256_extractf128_pd(l01, 1));
        st(a + 2 * s + 16, _mm256_extractf128_pd(l23, 1));
        st(a + s3, _mm256_extractf128_pd(h01, 1));
        st(a + s3 + 16, _mm256_extractf128_pd(h23, 1));
    }
    // Keeps the offsets in registers inside a loop: the compiler would
    // otherwise give each of the twelve lap streams its own pointer and spill.
    inline void opaque() { asm("" : "+r"(stride), "+r"(stride3)); }
};

// Output sink of the fused kernel writing plain averages to `out`.
struct WmaStoreSink {
    double* out;
    inline void row4(std::size_t t, __m256d v) const { _mm256_storeu_pd(out + t, v); }
    inline void one(std::size_t t, double v) const { out[t] = v; }
    inline void cols4(const LapRows& rows, std::size_t t, __m256d c0, __m256d c1, __m256d c2, __m256d c3) const {
        rows.store(out + t, c0, c1, c2, c3);
    }
};

// The leftovers of a lap one at a time from the carried sums, as WmaLap::tail.
template <class Sink>
inline void wma_lap_tail(const double* x, std::size_t t, std::size_t end, std::size_t p, double pd, double r,
                         double S, double W, const Sink& sink) {
    double prev = S;
    for (; t < end; ++t) {
        S = S + (x[t] - x[t - p]);
        const double d = pd * x[t] - prev;
        prev = S;
        W = W + d;
        sink.one(t, W * r);
    }
}

// Four whole laps starting at t0, t0 + lap, t0 + 2 lap, t0 + 3 lap, one per
// lane. Every row takes exactly the operations of WmaLap::block (the same
// blocks of four from each lap's first row, the same prefix sums and carries),
// only the rows of one block are spread over four registers instead of the
// lanes of one, so the scans need no shuffles.
template <class Sink>
inline void wma_four_laps(const double* x, std::size_t t0, std::size_t p, std::size_t lap, double pd, double r,
                          const Sink sink) {
    alignas(32) double S0[4], W0[4];
    for (std::size_t L = 0; L < 4; ++L) {
        const std::size_t tl = t0 + L * lap;
        S0[L] = lane_window_sum_avx2(x + tl + 1 - p, p);
        W0[L] = wma_exact_weighted(x + tl + 1 - p, p);
        sink.one(tl, W0[L] * r);
    }
    __m256d S = _mm256_load_pd(S0);
    __m256d W = _mm256_load_pd(W0);
    const __m256d vp = _mm256_set1_pd(pd);
    const __m256d vr = _mm256_set1_pd(r);
    LapRows rows{lap * sizeof(double), 3 * lap * sizeof(double)};
    const std::size_t body = (lap - 1) / 4 * 4;
    for (std::size_t k = t0 + 1; k < t0 + 1 + body; k += 4) {
        rows.opaque();
        __m256d x0, x1, x2, x3, o0, o1, o2, o3;
        rows.load(x + k, x0, x1, x2, x3);
        rows.load(x + k - p, o0, o1, o2, o3);
        const __m256d d0 = _mm256_sub_pd(x0, o0), d1 = _mm256_sub_pd(x1, o1);
        const __m256d d2 = _mm256_sub_pd(x2, o2), d3 = _mm256_sub_pd(x3, o3);
        const __m256d d01 = _mm256_add_pd(d0, d1);
        const __m256d P2 = _mm256_add_pd(d0, _mm256_add_pd(d1, d2));
        const __m256d P3 = _mm256_add_pd(d01, _mm256_add_pd(d2, d3));
        const __m256d S1 = _mm256_add_pd(S, d0), S2 = _mm256_add_pd(S, d01), S3 = _mm256_add_pd(S, P2);
        const __m256d e0 = _mm256_sub_pd(_mm256_mul_pd(vp, x0), S);
        const __m256d e1 = _mm256_sub_pd(_mm256_mul_pd(vp, x1), S1);
        const __m256d e2 = _mm256_sub_pd(_mm256_mul_pd(vp, x2), S2);
        const __m256d e3 = _mm256_sub_pd(_mm256_mul_pd(vp, x3), S3);
        S = _mm256_add_pd(S, P3);
        const __m256d e01 = _mm256_add_pd(e0, e1);
        const __m256d Q2 = _mm256_add_pd(e0, _mm256_add_pd(e1, e2));
        const __m256d Q3 = _mm256_add_pd(e01, _mm256_add_pd(e2, e3));
        const __m256d w0 = _mm256_add_pd(W, e0), w1 = _mm256_add_pd(W, e01), w2 = _mm256_add_pd(W, Q2);
        W = _mm256_add_pd(W, Q3);
        sink.cols4(rows, k, _mm256_mul_pd(w0, vr), _mm256_mul_pd(w1, vr), _mm256_mul_pd(w2, vr),
                   _mm256_mul_pd(W, vr));
    }
    _mm256_store_pd(S0, S);
    _mm256_store_pd(W0, W);
    for (std::size_t L = 0; L < 4; ++L) {
        const std::size_t tl = t0 + L * lap;
        wma_lap_tail(x, tl + 1 + body, tl + lap, p, pd, r, S0[L], W0[L], sink);
    }
}

// The fast weighted average of x into rows p-1 .. n-1, resumable so that
// several averages can advance through a long input together, a cache-sized
// stretch at a time. Laps are independent (each starts from exact sums):
// whole laps go four at a time, one per lane; at the end the remaining ones
// two at a time interleaved, then one by one. Every lap's values are the same
// whichever way it is taken.
template <class Sink>
struct WmaStream {
    const double* x;
    std::size_t n, p, lap;
    double pd, r;
    Sink sink;
    std::size_t t0;  // first row of the next lap; rows p-1 .. t0-1 are done

    WmaStream(const double* x_, std::size_t n_, std::size_t p_, Sink sink_)
        : x(x_), n(n_), p(p_), lap(16 * p_), pd(static_cast<double>(p_)),
          r(1.0 / (((static_cast<double>(p_) + 1.0) * static_cast<double>(p_)) * 0.5)), sink(sink_), t0(p_ - 1) {}

    // Groups of four whole laps that end by row `limit`.
    inline void advance(std::size_t limit) {
        for (; t0 + 4 * lap <= limit && t0 + 4 * lap <= n; t0 += 4 * lap) wma_four_laps(x, t0, p, lap, pd, r, sink);
    }

    // Everything left, up to row n.
    inline void finish() {
        advance(n);
        const __m256d vp = _mm256_set1_pd(pd);
        const __m256d vr = _mm256_set1_pd(r);
        const std::size_t body = (lap - 1) / 4 * 4;  // block rows of a full lap after its first row
        auto emit1 = [this](std::size_t t, double v) { sink.one(t, v); };
        for (; t0 + 2 * lap <= n; t0 += 2 * lap) {
            WmaLap a, b;
            double fa, fb;
            a.start(x, t0, p, r, &fa);
            b.start(x, t0 + lap, p, r, &fb);
            sink.one(t0, fa);
            sink.one(t0 + lap, fb);
            for (std::size_t k = 1; k < 1 + body; k += 4) {
                const __m256d va = a.block(x, t0 + k, p, vp, vr);
                const __m256d vb = b.block(x, t0 + lap + k, p, vp, vr);
                sink.row4(t0 + k, va);
                sink.row4(t0 + lap + k, vb);
            }
            a.tail(x, t0 + 1 + body, t0 + lap, p, pd, r, emit1);
            b.tail(x, t0 + lap + 1 + body, t0 + 2 * lap, p, pd, r, emit1);
        }
        for (; t0 < n; t0 += lap) {
            WmaLap a;
            double fa;
            a.start(x, t0, p, r, &fa);
            sink.one(t0, fa);
            const std::size_t end = (t0 + lap < n) ? t0 + lap : n;
            std::size_t t = t0 + 1;
            for (; t + 4 <= end; t += 4) sink.row4(t, a.block(x, t, p, vp, vr));
            a.tail(x, t, end, p, pd, r, emit1);
        }
    }
};

template <class Sink>
inline void wma_fused_avx2(const double* x, std::size_t n, std::size_t p, Sink sink) {
    WmaStream<Sink>(x, n, p, sink).finish();
}

}  // namespace qx::detail
