/*
 * AVX2 kernels for the column checks and magnitude scans declared in simd_avx2.hpp. Each loads
 * four doubles per vector with unaligned loads and builds a per-lane mask of its row test from
 * ordered compares, so a NaN makes its lane false. The masks are ANDed across the loop, and the
 * rows left after the last full group go through scalar code applying the same test. The magnitude
 * scan works in blocks of 512 and returns at the end of the first failing block. The midpoint
 * kernel stops before the first group of four holding a bad row and returns how many rows it
 * wrote.
 */
#include "core/simd_avx2.hpp"

#include <immintrin.h>

#include <cmath>
#include <limits>

// Only constants from here: an inline function compiled in this unit could be
// the copy the linker keeps for every caller.
#include "core/numeric.hpp"

namespace qx::detail {

namespace {
// Clears only the sign bit, since -0.0 has just that bit set; a NaN stays NaN, so later compares
// still fail on it.
inline __m256d vabs(__m256d x) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), x); }

// Four rows: finite high and low, low <= close <= high.
inline __m256d hlc4(const double* h, const double* l, const double* c) {
    const __m256d inf = _mm256_set1_pd(std::numeric_limits<double>::infinity());
    const __m256d vh = _mm256_loadu_pd(h), vl = _mm256_loadu_pd(l), vc = _mm256_loadu_pd(c);
    // |x| < infinity is false for both infinity and NaN, so one compare per column tests
    // finiteness.
    __m256d ok = _mm256_and_pd(_mm256_cmp_pd(vabs(vh), inf, _CMP_LT_OQ), _mm256_cmp_pd(vabs(vl), inf, _CMP_LT_OQ));
    ok = _mm256_and_pd(ok, _mm256_cmp_pd(vl, vc, _CMP_LE_OQ));
    return _mm256_and_pd(ok, _mm256_cmp_pd(vc, vh, _CMP_LE_OQ));
}

}  // namespace

namespace {

// The least and largest lane, and of two values, for values without NaN (the
// scan has found the block's values within the limit by then): plain
// compares, where std::fmin would be a call.
inline double least(double a, double b) { return b < a ? b : a; }
inline double most(double a, double b) { return b > a ? b : a; }
// Folds the upper 128 bits onto the lower, then the two remaining lanes.
inline double min4(__m256d v) {
    const __m128d m = _mm_min_pd(_mm256_castpd256_pd128(v), _mm256_extractf128_pd(v, 1));
    return least(_mm_cvtsd_f64(m), _mm_cvtsd_f64(_mm_unpackhi_pd(m, m)));
}
inline double max4(__m256d v) {
    const __m128d m = _mm_max_pd(_mm256_castpd256_pd128(v), _mm256_extractf128_pd(v, 1));
    return most(_mm_cvtsd_f64(m), _mm_cvtsd_f64(_mm_unpackhi_pd(m, m)));
}

// The magnitude scan, each block's range reduced at its end when Blocks.
template <bool Blocks>
bool eligible_scan(const double* p, std::size_t n, double limit, double& lo, double& hi, double* block_lo,
                   double* block_hi) {
    const __m256d lim = _mm256_set1_pd(limit);
    const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    const __m256d inf = _mm256_set1_pd(std::numeric_limits<double>::infinity());
    // Minima start at infinity and maxima at zero, the identities for magnitudes; with n == 0 the
    // scan returns true with lo = infinity and hi = 0.
    __m256d lo0 = inf, lo1 = lo0;
    __m256d hi0 = _mm256_setzero_pd(), hi1 = hi0;
    double slo = std::numeric_limits<double>::infinity(), shi = 0.0;
    for (std::size_t start = 0, k = 0; start < n; start += 512, ++k) {
        // The last block is clamped: n = 1100 gives [0,512), [512,1024), [1024,1100) with k = 0,
        // 1, 2.
        const std::size_t end = start + 512 < n ? start + 512 : n;
        __m256d a0 = all, a1 = all;
        // A block's own minima and maxima (Blocks), folded into the carried ones at its end.
        __m256d blo0 = inf, blo1 = inf, bhi0 = _mm256_setzero_pd(), bhi1 = bhi0;
        // With Blocks each step updates the block's own accumulators, reduced into
        // block_lo/block_hi and folded into the carried ones at the block's end; without, it
        // updates the carried ones directly.
        __m256d& l0 = Blocks ? blo0 : lo0;
        __m256d& l1 = Blocks ? blo1 : lo1;
        __m256d& h0 = Blocks ? bhi0 : hi0;
        __m256d& h1 = Blocks ? bhi1 : hi1;
        double tlo = std::numeric_limits<double>::infinity(), thi = 0.0;
        std::size_t i = start;
        // Sixteen values a step: the minima and maxima of each step reduced
        // first, so the carried ones wait on one operation per step.
        for (; i + 16 <= end; i += 16) {
            // Two independent chains, a0/l0/h0 and a1/l1/h1, so consecutive steps do not wait on
            // one accumulator.
            const __m256d u0 = vabs(_mm256_loadu_pd(p + i)), u1 = vabs(_mm256_loadu_pd(p + i + 4));
            const __m256d u2 = vabs(_mm256_loadu_pd(p + i + 8)), u3 = vabs(_mm256_loadu_pd(p + i + 12));
            a0 = _mm256_and_pd(a0, _mm256_and_pd(_mm256_cmp_pd(u0, lim, _CMP_LE_OQ), _mm256_cmp_pd(u1, lim, _CMP_LE_OQ)));
            a1 = _mm256_and_pd(a1, _mm256_and_pd(_mm256_cmp_pd(u2, lim, _CMP_LE_OQ), _mm256_cmp_pd(u3, lim, _CMP_LE_OQ)));
            l0 = _mm256_min_pd(l0, _mm256_min_pd(u0, u1));
            l1 = _mm256_min_pd(l1, _mm256_min_pd(u2, u3));
            h0 = _mm256_max_pd(h0, _mm256_max_pd(u0, u1));
            h1 = _mm256_max_pd(h1, _mm256_max_pd(u2, u3));
        }
        // The vector masks are read once per block. In the scalar rest fmin and fmax skip a NaN,
        // but u <= limit still fails on it, so the block is rejected.
        bool good = _mm256_movemask_pd(_mm256_and_pd(a0, a1)) == 0xF;
        for (; i < end; ++i) {
            const double u = std::fabs(p[i]);
            good &= u <= limit;
            tlo = std::fmin(tlo, u);
            thi = std::fmax(thi, u);
        }
        // Failure is checked once per block, so a bad value costs at most the rest of its block;
        // lo and hi stay untouched, while block ranges already written stay written.
        if (!good) return false;
        if constexpr (Blocks) {
            // Full blocks of 512 split evenly into steps of 16, so only the last block can have a
            // scalar tail in tlo and thi.
            block_lo[k] = least(min4(_mm256_min_pd(blo0, blo1)), tlo);
            block_hi[k] = most(max4(_mm256_max_pd(bhi0, bhi1)), thi);
            lo0 = _mm256_min_pd(lo0, blo0);
            lo1 = _mm256_min_pd(lo1, blo1);
            hi0 = _mm256_max_pd(hi0, bhi0);
            hi1 = _mm256_max_pd(hi1, bhi1);
        }
        // tlo and thi restart each block, so the scalar part of the overall range is gathered
        // here.
        slo = least(slo, tlo);
        shi = most(shi, thi);
    }
    // For rows {-3, 2, 5} (n = 3, all scalar), lo = 2 and hi = 5.
    lo = least(min4(_mm256_min_pd(lo0, lo1)), slo);
    hi = most(max4(_mm256_max_pd(hi0, hi1)), shi);
    return true;
}

}  // namespace

bool eligible_range_avx2(const double* p, std::size_t n, double limit, double& lo, double& hi) {
    return eligible_scan<false>(p, n, limit, lo, hi, nullptr, nullptr);
}

bool eligible_blocks_avx2(const double* p, std::size_t n, double limit, double& lo, double& hi, double* block_lo,
                          double* block_hi) {
    return eligible_scan<true>(p, n, limit, lo, hi, block_lo, block_hi);
}

std::size_t next_dominance_candidate_avx2(const double* x, std::size_t from, std::size_t to, std::size_t window,
                                          double ratio) {
    const __m256d r = _mm256_set1_pd(ratio);
    // out[t] is x[t - window]; the precondition from >= window keeps out + t inside x.
    const double* out = x - window;
    std::size_t t = from;
    // Eight rows a step, one branch for them.
    for (; t + 8 <= to; t += 8) {
        const __m256d g0 = vabs(_mm256_loadu_pd(out + t)), g1 = vabs(_mm256_loadu_pd(out + t + 4));
        const __m256d a0 = vabs(_mm256_loadu_pd(x + t)), a1 = vabs(_mm256_loadu_pd(x + t + 4));
        // Ordered greater-than: a NaN on either side never marks a hit.
        const __m256d hit = _mm256_or_pd(_mm256_cmp_pd(g0, _mm256_mul_pd(r, a0), _CMP_GT_OQ),
                                         _mm256_cmp_pd(g1, _mm256_mul_pd(r, a1), _CMP_GT_OQ));
        // A hit only says some row of the eight qualifies; the scalar loop restarts at t to find
        // which, and also covers the fewer than eight rows at the end.
        if (_mm256_movemask_pd(hit) != 0) break;
    }
    for (; t < to; ++t)
        if (std::fabs(out[t]) > ratio * std::fabs(x[t])) return t;
    return to;
}

std::size_t high_low_midpoints_avx2(const double* high, const double* low, std::size_t n, double* mid) {
    // |x| <= DBL_MAX fails for infinity and NaN, so ok holds only for finite high and low with low
    // <= high.
    const __m256d max = _mm256_set1_pd(std::numeric_limits<double>::max());
    const __m256d half_max = _mm256_set1_pd(HALF_MAX);
    const __m256d half = _mm256_set1_pd(0.5);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d h = _mm256_loadu_pd(high + i), l = _mm256_loadu_pd(low + i);
        const __m256d ah = vabs(h), al = vabs(l);
        const __m256d ok = _mm256_and_pd(
            _mm256_and_pd(_mm256_cmp_pd(ah, max, _CMP_LE_OQ), _mm256_cmp_pd(al, max, _CMP_LE_OQ)),
            _mm256_cmp_pd(l, h, _CMP_LE_OQ));
        // A failed lane ends the loop before that group is written, so every row before the
        // returned count passed.
        if (_mm256_movemask_pd(ok) != 0xF) break;
        // safe_midpoint lane by lane: (h + l) / 2 while both are at most HALF_MAX in
        // magnitude, else h / 2 + l / 2.
        const __m256d near = _mm256_and_pd(_mm256_cmp_pd(ah, half_max, _CMP_LE_OQ), _mm256_cmp_pd(al, half_max, _CMP_LE_OQ));
        // Both forms are computed in every lane; blendv takes sum where the near mask is set,
        // halves elsewhere.
        const __m256d sum = _mm256_mul_pd(_mm256_add_pd(h, l), half);
        const __m256d halves = _mm256_add_pd(_mm256_mul_pd(h, half), _mm256_mul_pd(l, half));
        _mm256_storeu_pd(mid + i, _mm256_blendv_pd(halves, sum, near));
    }
    return i;
}

// Never stops early: the masks are ANDed over all rows and read once, and the scalar tail of at
// most three rows tests finiteness with isfinite.
bool hlc_avx2(const double* h, const double* l, const double* c, std::size_t n) {
    __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        all = _mm256_and_pd(all, _mm256_and_pd(hlc4(h + i, l + i, c + i), hlc4(h + i + 4, l + i + 4, c + i + 4)));
    // One group of four when four to seven rows remain after the eight-row steps.
    if (i + 4 <= n) {
        all = _mm256_and_pd(all, hlc4(h + i, l + i, c + i));
        i += 4;
    }
    bool good = _mm256_movemask_pd(all) == 0xF;
    for (; i < n; ++i) good &= std::isfinite(h[i]) && std::isfinite(l[i]) && l[i] <= c[i] && c[i] <= h[i];
    return good;
}

namespace {
// Four rows of the OHLCV acceptance test.
inline __m256d ohlcv4(const double* o, const double* h, const double* l, const double* c, const double* v,
                      __m256d b) {
    const __m256d vo = _mm256_loadu_pd(o), vh = _mm256_loadu_pd(h), vl = _mm256_loadu_pd(l),
                  vc = _mm256_loadu_pd(c), vv = _mm256_loadu_pd(v);
    // Open and close must lie in [low, high]; bounding |high| and |low| then bounds open and close
    // too. Volume must lie in [0, bound].
    __m256d ok = _mm256_and_pd(_mm256_cmp_pd(vl, vo, _CMP_LE_OQ), _mm256_cmp_pd(vo, vh, _CMP_LE_OQ));
    ok = _mm256_and_pd(ok, _mm256_cmp_pd(vl, vc, _CMP_LE_OQ));
    ok = _mm256_and_pd(ok, _mm256_cmp_pd(vc, vh, _CMP_LE_OQ));
    ok = _mm256_and_pd(ok, _mm256_cmp_pd(vabs(vh), b, _CMP_LE_OQ));
    ok = _mm256_and_pd(ok, _mm256_cmp_pd(vabs(vl), b, _CMP_LE_OQ));
    ok = _mm256_and_pd(ok, _mm256_cmp_pd(vv, _mm256_setzero_pd(), _CMP_GE_OQ));
    return _mm256_and_pd(ok, _mm256_cmp_pd(vv, b, _CMP_LE_OQ));
}
}  // namespace

// For n = 13: one step of eight, one group of four, then one scalar row.
bool ohlcv_avx2(const double* o, const double* h, const double* l, const double* c, const double* v,
                std::size_t n, double bound) {
    const __m256d b = _mm256_set1_pd(bound);
    __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        all = _mm256_and_pd(all, _mm256_and_pd(ohlcv4(o + i, h + i, l + i, c + i, v + i, b),
                                               ohlcv4(o + i + 4, h + i + 4, l + i + 4, c + i + 4, v + i + 4, b)));
    if (i + 4 <= n) {
        all = _mm256_and_pd(all, ohlcv4(o + i, h + i, l + i, c + i, v + i, b));
        i += 4;
    }
    bool good = _mm256_movemask_pd(all) == 0xF;
    // The scalar compares fail on NaN like the ordered vector compares, so both paths give the
    // same verdict.
    for (; i < n; ++i)
        good &= l[i] <= o[i] && o[i] <= h[i] && l[i] <= c[i] && c[i] <= h[i] && std::fabs(h[i]) <= bound &&
                std::fabs(l[i]) <= bound && v[i] >= 0.0 && v[i] <= bound;
    return good;
}

}  // namespace qx::detail
