// The blocked skewness, four positions per vector step.
#include <immintrin.h>

#include <tuple>

#include "indicators/statistics/rolling_moments.hpp"

namespace qx::detail {

namespace {

// Inclusive prefix sum of the four lanes: (a0, a0+a1, (a1+a2)+a0, (a2+a3)+(a0+a1)).
inline __m256d prefix4(__m256d d) {
    const __m256d s1 = _mm256_add_pd(d, _mm256_blend_pd(_mm256_permute4x64_pd(d, 0x90), _mm256_setzero_pd(), 0x1));
    return _mm256_add_pd(s1, _mm256_blend_pd(_mm256_permute4x64_pd(s1, 0x40), _mm256_setzero_pd(), 0x3));
}

inline double lane3(__m256d v) {
    const __m128d hi = _mm256_extractf128_pd(v, 1);
    return _mm_cvtsd_f64(_mm_unpackhi_pd(hi, hi));
}

// A block shorter than a vector (a window that short), out of line: the
// vector kernel's frame and constants are not set up for it.
[[gnu::noinline]] bool short_block(const double* x, std::size_t n, std::size_t p0, std::size_t cnt, SkewSums& sums,
                                   SkewDrift& drift, double* scratch, double* out) {
    return skew_block_one_by_one(x, n, p0, cnt, sums, drift, scratch, out);
}

// A block of at least a vector's length.
[[gnu::noinline]] bool long_block(const double* x, std::size_t n, std::size_t p0, std::size_t cnt, SkewSums& sums,
                                  SkewDrift& drift, double* scratch, double* out) {
    double* S1 = scratch;
    double* S2 = scratch + n;
    double* S3 = scratch + 2 * n;
    const double c = sums.c;
    const __m256d vc = _mm256_set1_pd(c);
    double s1 = sums.s1, s2 = sums.s2, s3 = sums.s3;
    S1[0] = s1;
    S2[0] = s2;
    S3[0] = s3;
    std::size_t k = 1;
    for (; k + 4 <= cnt; k += 4) {
        const std::size_t p = p0 + k;
        const __m256d d = _mm256_sub_pd(_mm256_loadu_pd(x + p), vc);
        const __m256d e = _mm256_sub_pd(_mm256_loadu_pd(x + p - n), vc);
        const __m256d dd = _mm256_mul_pd(d, d);
        const __m256d ee = _mm256_mul_pd(e, e);
        const __m256d a1 = prefix4(_mm256_sub_pd(d, e));
        const __m256d a2 = prefix4(_mm256_sub_pd(dd, ee));
        const __m256d a3 = prefix4(_mm256_sub_pd(_mm256_mul_pd(d, dd), _mm256_mul_pd(e, ee)));
        const __m256d v1 = _mm256_add_pd(_mm256_set1_pd(s1), a1);
        const __m256d v2 = _mm256_add_pd(_mm256_set1_pd(s2), a2);
        const __m256d v3 = _mm256_add_pd(_mm256_set1_pd(s3), a3);
        _mm256_storeu_pd(S1 + k, v1);
        _mm256_storeu_pd(S2 + k, v2);
        _mm256_storeu_pd(S3 + k, v3);
        s1 = lane3(v1);
        s2 = lane3(v2);
        s3 = lane3(v3);
    }
    skew_slide(x, n, p0, k, cnt, c, s1, s2, s3, S1, S2, S3);
    const double r = 1.0 / static_cast<double>(n);
    const __m256d vr = _mm256_set1_pd(r);
    const __m256d three = _mm256_set1_pd(3.0);
    const __m256d zero = _mm256_setzero_pd();
    // The collapse test, on the peak lane by lane (SkewDrift) and the rows
    // since the sums were fresh. The positions past the last whole vector
    // take one more, masked (lanes with the same arithmetic as skew_from_sums).
    const __m256d per_value = _mm256_set1_pd(r * 0x1p-20);
    const double since = static_cast<double>(drift.since);
    __m256d peak = _mm256_load_pd(drift.lanes);
    __m256d rows = _mm256_setr_pd(since, since + 1.0, since + 2.0, since + 3.0);
    __m256d low = zero;
    const __m256d none = _mm256_set1_pd(INFINITY);
    __m256d least = none;  // the least variance, lane by lane
    const auto group = [&](__m256d t1, __m256d t2, __m256d t3) __attribute__((always_inline)) {
        const __m256d m1 = _mm256_mul_pd(t1, vr);
        const __m256d m2 = _mm256_mul_pd(t2, vr);
        const __m256d m3 = _mm256_mul_pd(t3, vr);
        const __m256d var = _mm256_sub_pd(m2, _mm256_mul_pd(m1, m1));
        const __m256d cube = _mm256_mul_pd(_mm256_mul_pd(m1, m1), m1);
        const __m256d num = _mm256_add_pd(_mm256_add_pd(cube, cube),
                                          _mm256_sub_pd(m3, _mm256_mul_pd(_mm256_mul_pd(three, m1), m2)));
        const __m256d skew = _mm256_div_pd(num, _mm256_mul_pd(var, _mm256_sqrt_pd(var)));
        peak = _mm256_max_pd(peak, t2);
        const __m256d bound = _mm256_mul_pd(_mm256_mul_pd(peak, rows), per_value);
        rows = _mm256_add_pd(rows, _mm256_set1_pd(4.0));
        return std::tuple{_mm256_and_pd(skew, _mm256_cmp_pd(var, zero, _CMP_GT_OQ)),
                          _mm256_cmp_pd(var, bound, _CMP_LT_OQ), var};
    };
    std::size_t j = 0;
    for (; j + 4 <= cnt; j += 4) {
        const auto [skew, below, var] =
            group(_mm256_loadu_pd(S1 + j), _mm256_loadu_pd(S2 + j), _mm256_loadu_pd(S3 + j));
        _mm256_storeu_pd(out + p0 + j, skew);
        low = _mm256_or_pd(low, below);
        least = _mm256_min_pd(var, least);
    }
    if (j < cnt) {
        const std::size_t rest = cnt - j;
        const __m256i keep = _mm256_setr_epi64x(-1, rest > 1 ? -1 : 0, rest > 2 ? -1 : 0, 0);
        const auto [skew, below, var] =
            group(_mm256_maskload_pd(S1 + j, keep), _mm256_maskload_pd(S2 + j, keep), _mm256_maskload_pd(S3 + j, keep));
        _mm256_maskstore_pd(out + p0 + j, keep, skew);
        low = _mm256_or_pd(low, _mm256_and_pd(below, _mm256_castsi256_pd(keep)));
        least = _mm256_min_pd(_mm256_blendv_pd(none, var, _mm256_castsi256_pd(keep)), least);
    }
    _mm256_store_pd(drift.lanes, peak);
    // (A NaN variance, the first operand of each min, is passed over.)
    const __m128d l2 = _mm_min_pd(_mm256_castpd256_pd128(least), _mm256_extractf128_pd(least, 1));
    const double least_var = _mm_cvtsd_f64(_mm_min_sd(l2, _mm_unpackhi_pd(l2, l2)));
    const __m128d p2 = _mm_max_pd(_mm256_castpd256_pd128(peak), _mm256_extractf128_pd(peak, 1));
    const double top = _mm_cvtsd_f64(_mm_max_sd(p2, _mm_unpackhi_pd(p2, p2)));  // lanes 4 .. 7 hold no more
    const bool collapsed = (_mm256_movemask_pd(low) != 0) | skew_block_owes(drift, S2, cnt, top, least_var, c, n, r);
    sums.s1 = s1;
    sums.s2 = s2;
    sums.s3 = s3;
    return collapsed;
}

}  // namespace

// The dispatch alone, so that a short block does not pay the long one's frame.
bool skewness_block_avx2(const double* x, std::size_t n, std::size_t p0, std::size_t cnt, SkewSums& sums,
                         SkewDrift& drift, double* scratch, double* out) {
    return cnt < 4 ? short_block(x, n, p0, cnt, sums, drift, scratch, out)
                   : long_block(x, n, p0, cnt, sums, drift, scratch, out);
}

}  // namespace qx::detail
