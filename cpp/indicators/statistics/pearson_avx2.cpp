// The four-lane form of the blocked rolling correlation.
#include <immintrin.h>

#include "indicators/statistics/pair_correlation.hpp"
#include "indicators/statistics/pearson_blocks.hpp"

namespace qx::detail {

namespace {

struct Avx2 {
    using T = __m256d;
    static constexpr std::size_t W = 4;
    static T zero() { return _mm256_setzero_pd(); }
    static T set1(double v) { return _mm256_set1_pd(v); }
    static T load(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, T v) { _mm256_storeu_pd(p, v); }
    static T add(T a, T b) { return _mm256_add_pd(a, b); }
    static T sub(T a, T b) { return _mm256_sub_pd(a, b); }
    static T mul(T a, T b) { return _mm256_mul_pd(a, b); }
    static T div(T a, T b) { return _mm256_div_pd(a, b); }
    static T sqrt(T a) { return _mm256_sqrt_pd(a); }
    // max(v, 0) with NaN giving 0 (the second operand).
    static T max0(T v) { return _mm256_max_pd(v, _mm256_setzero_pd()); }
    // Raised to -1, lowered to 1; NaN passes (it is the second operand).
    static T clamp1(T r) { return _mm256_min_pd(_mm256_set1_pd(1.0), _mm256_max_pd(_mm256_set1_pd(-1.0), r)); }
    static T zero_where_zero(T p, T r) { return _mm256_andnot_pd(_mm256_cmp_pd(p, _mm256_setzero_pd(), _CMP_EQ_OQ), r); }
    static double hsum(T v) {
        const __m128d lo = _mm256_castpd256_pd128(v), hi = _mm256_extractf128_pd(v, 1);
        const __m128d s = _mm_add_pd(lo, hi);
        return _mm_cvtsd_f64(_mm_add_sd(s, _mm_unpackhi_pd(s, s)));
    }
    // The lesser lane by lane, b where a is NaN; the least lane of a and of
    // b, in a pair.
    static T min(T a, T b) { return _mm256_min_pd(a, b); }
    static __m128d least_pair(T a, T b) {
        const T m = _mm256_min_pd(_mm256_unpacklo_pd(a, b), _mm256_unpackhi_pd(a, b));
        return _mm_min_pd(_mm256_castpd256_pd128(m), _mm256_extractf128_pd(m, 1));
    }
    // Inclusive prefix of four lanes: each lane plus the one before it (the
    // first plus 0), then plus the pair two before it (the first two plus 0).
    // The second shift moves whole halves, so one instruction brings the
    // zeros in (a permute and a blend would be two, on the loop's chain).
    static T scan(T d) {
        const T s1 = _mm256_add_pd(d, _mm256_blend_pd(_mm256_permute4x64_pd(d, 0x90), _mm256_setzero_pd(), 0x1));
        return _mm256_add_pd(s1, _mm256_permute2f128_pd(s1, s1, 0x08));
    }
    // The last lane in all four; the first lane.
    static T last(T v) { return _mm256_permute4x64_pd(v, 0xFF); }
    static double first(T v) { return _mm256_cvtsd_f64(v); }
};

}  // namespace

void pearson_kernel_avx2(const double* x, const double* y, std::size_t len, std::size_t period, double* out,
                         std::span<const std::size_t> restarts) {
    pearson_blocks::kernel<Avx2>(x, y, len, period, out, restarts);
}

}  // namespace qx::detail
