// The blocked skewness, eight positions per vector step.
#include <immintrin.h>

#include "indicators/statistics/rolling_moments.hpp"

namespace qx::detail {

namespace {

// Inclusive prefix sum of the eight lanes in three shifted additions.
inline __m512d prefix8(__m512d d) {
    const __m512i by1 = _mm512_set_epi64(6, 5, 4, 3, 2, 1, 0, 0);
    const __m512i by2 = _mm512_set_epi64(5, 4, 3, 2, 1, 0, 0, 0);
    const __m512i by4 = _mm512_set_epi64(3, 2, 1, 0, 0, 0, 0, 0);
    d = _mm512_add_pd(d, _mm512_maskz_permutexvar_pd(0xFE, by1, d));
    d = _mm512_add_pd(d, _mm512_maskz_permutexvar_pd(0xFC, by2, d));
    return _mm512_add_pd(d, _mm512_maskz_permutexvar_pd(0xF0, by4, d));
}

// Every lane set to lane 7 (the masked form: the plain one trips a false
// uninitialised-value warning in this compiler's headers).
inline __m512d broadcast_last(__m512d v) { return _mm512_maskz_permutexvar_pd(0xFF, _mm512_set1_epi64(7), v); }

// The largest and the least of the eight lanes, in three steps of lanes
// exchanged (the masked forms, as in broadcast_last). Any order of the lanes
// gives the same value when none is NaN (a zero's sign aside, which the
// residue test, the one reader, does not see).
inline double lane_max(__m512d v) {
    v = _mm512_maskz_max_pd(0xFF, v, _mm512_maskz_permutexvar_pd(0xFF, _mm512_set_epi64(3, 2, 1, 0, 7, 6, 5, 4), v));
    v = _mm512_maskz_max_pd(0xFF, v, _mm512_maskz_permutexvar_pd(0xFF, _mm512_set_epi64(5, 4, 7, 6, 1, 0, 3, 2), v));
    v = _mm512_maskz_max_pd(0xFF, v, _mm512_maskz_permutexvar_pd(0xFF, _mm512_set_epi64(6, 7, 4, 5, 2, 3, 0, 1), v));
    return _mm512_cvtsd_f64(v);
}
inline double lane_min(__m512d v) {
    v = _mm512_maskz_min_pd(0xFF, v, _mm512_maskz_permutexvar_pd(0xFF, _mm512_set_epi64(3, 2, 1, 0, 7, 6, 5, 4), v));
    v = _mm512_maskz_min_pd(0xFF, v, _mm512_maskz_permutexvar_pd(0xFF, _mm512_set_epi64(5, 4, 7, 6, 1, 0, 3, 2), v));
    v = _mm512_maskz_min_pd(0xFF, v, _mm512_maskz_permutexvar_pd(0xFF, _mm512_set_epi64(6, 7, 4, 5, 2, 3, 0, 1), v));
    return _mm512_cvtsd_f64(v);
}

// The largest of the eight peaks `v`, also stored at `at`, as the fold from
// the first lane gives it (a NaN lane passed over, unless it is the first):
// lane_max when no lane is NaN, which is what the input the kernel takes
// leaves, the fold otherwise.
inline double largest_peak(__m512d v, const double* at) {
    if (_mm512_cmp_pd_mask(v, v, _CMP_UNORD_Q) == 0) [[likely]]
        return lane_max(v);
    double m = at[0];
    for (int i = 0; i < 8; ++i) m = at[i] > m ? at[i] : m;
    return m;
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
    const __m512d vc = _mm512_set1_pd(c);
    double s1 = sums.s1, s2 = sums.s2, s3 = sums.s3;
    S1[0] = s1;
    S2[0] = s2;
    S3[0] = s3;
    __m512d c1 = _mm512_set1_pd(s1), c2 = _mm512_set1_pd(s2), c3 = _mm512_set1_pd(s3);
    std::size_t k = 1;
    for (; k + 8 <= cnt; k += 8) {
        const std::size_t p = p0 + k;
        const __m512d d = _mm512_sub_pd(_mm512_loadu_pd(x + p), vc);
        const __m512d e = _mm512_sub_pd(_mm512_loadu_pd(x + p - n), vc);
        const __m512d dd = _mm512_mul_pd(d, d);
        const __m512d ee = _mm512_mul_pd(e, e);
        const __m512d a1 = prefix8(_mm512_sub_pd(d, e));
        const __m512d a2 = prefix8(_mm512_sub_pd(dd, ee));
        const __m512d a3 = prefix8(_mm512_sub_pd(_mm512_mul_pd(d, dd), _mm512_mul_pd(e, ee)));
        const __m512d v1 = _mm512_add_pd(c1, a1);
        const __m512d v2 = _mm512_add_pd(c2, a2);
        const __m512d v3 = _mm512_add_pd(c3, a3);
        _mm512_storeu_pd(S1 + k, v1);
        _mm512_storeu_pd(S2 + k, v2);
        _mm512_storeu_pd(S3 + k, v3);
        c1 = broadcast_last(v1);
        c2 = broadcast_last(v2);
        c3 = broadcast_last(v3);
    }
    s1 = _mm512_cvtsd_f64(c1);
    s2 = _mm512_cvtsd_f64(c2);
    s3 = _mm512_cvtsd_f64(c3);
    skew_slide(x, n, p0, k, cnt, c, s1, s2, s3, S1, S2, S3);
    const double r = 1.0 / static_cast<double>(n);
    const __m512d vr = _mm512_set1_pd(r);
    const __m512d three = _mm512_set1_pd(3.0);
    const __m512d zero = _mm512_setzero_pd();
    // The collapse test, on the peak lane by lane (SkewDrift) and the rows
    // since the sums were fresh. The positions past the last whole vector
    // take one more, masked (lanes with the same arithmetic as skew_from_sums).
    const __m512d per_value = _mm512_set1_pd(r * 0x1p-20);
    const double since = static_cast<double>(drift.since);
    __m512d peak = _mm512_load_pd(drift.lanes);
    __m512d rows = _mm512_add_pd(_mm512_set1_pd(since), _mm512_setr_pd(0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0));
    __mmask8 low = 0;
    __m512d least = _mm512_set1_pd(INFINITY);  // the least variance, lane by lane
    for (std::size_t j = 0; j < cnt; j += 8) {
        const __mmask8 keep = cnt - j >= 8 ? __mmask8{0xFF} : static_cast<__mmask8>((1u << (cnt - j)) - 1u);
        const __m512d t2 = _mm512_maskz_loadu_pd(keep, S2 + j);
        const __m512d m1 = _mm512_mul_pd(_mm512_maskz_loadu_pd(keep, S1 + j), vr);
        const __m512d m2 = _mm512_mul_pd(t2, vr);
        const __m512d m3 = _mm512_mul_pd(_mm512_maskz_loadu_pd(keep, S3 + j), vr);
        const __m512d var = _mm512_sub_pd(m2, _mm512_mul_pd(m1, m1));
        const __m512d cube = _mm512_mul_pd(_mm512_mul_pd(m1, m1), m1);
        const __m512d num = _mm512_add_pd(_mm512_add_pd(cube, cube),
                                          _mm512_sub_pd(m3, _mm512_mul_pd(_mm512_mul_pd(three, m1), m2)));
        const __m512d skew = _mm512_div_pd(num, _mm512_mul_pd(var, _mm512_maskz_sqrt_pd(0xFF, var)));
        const __mmask8 pos = _mm512_cmp_pd_mask(var, zero, _CMP_GT_OQ);
        _mm512_mask_storeu_pd(out + p0 + j, keep, _mm512_maskz_mov_pd(pos, skew));
        peak = _mm512_maskz_max_pd(0xFF, peak, t2);
        const __m512d bound = _mm512_mul_pd(_mm512_mul_pd(peak, rows), per_value);
        low = static_cast<__mmask8>(low | (keep & _mm512_cmp_pd_mask(var, bound, _CMP_LT_OQ)));
        rows = _mm512_add_pd(rows, _mm512_set1_pd(8.0));
        // (A NaN variance, the first operand, is passed over.)
        least = _mm512_mask_min_pd(least, keep, var, least);
    }
    _mm512_store_pd(drift.lanes, peak);
    // (No lane of `least` is NaN: its least is the same whichever way it is taken.)
    const bool collapsed = (low != 0) | skew_block_owes(drift, S2, cnt, largest_peak(peak, drift.lanes),
                                                        lane_min(least), c, n, r);
    sums.s1 = s1;
    sums.s2 = s2;
    sums.s3 = s3;
    return collapsed;
}

}  // namespace

// The dispatch alone, so that a short block does not pay the long one's frame.
bool skewness_block_avx512(const double* x, std::size_t n, std::size_t p0, std::size_t cnt, SkewSums& sums,
                           SkewDrift& drift, double* scratch, double* out) {
    return cnt < 8 ? short_block(x, n, p0, cnt, sums, drift, scratch, out)
                   : long_block(x, n, p0, cnt, sums, drift, scratch, out);
}

}  // namespace qx::detail
