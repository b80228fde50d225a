// The volatility ratio's seeded rows in a copy built with AVX2 (and
// -ffp-contract=off: nothing fuses). The average's carried chain is a product
// and a sum per row; the column check and the ratios' divisions, four rows at
// a time, run beside it.
#include <immintrin.h>

#include <cmath>
#include <limits>

#include "indicators/volatility/volatility_ratio.hpp"

namespace qx::detail {

namespace {

// The true range against the previous close, the comparisons of true_range on
// finite input.
inline double vr_tr(double h, double l, double pc) {
    const double hl = h - l;
    const double a = std::fabs(h - pc);
    const double b = std::fabs(l - pc);
    const double m = hl < a ? a : hl;
    return m < b ? b : m;
}

inline bool hlc_ok1(double h, double l, double c) {
    return (std::fabs(h) < std::numeric_limits<double>::infinity()) &
           (std::fabs(l) < std::numeric_limits<double>::infinity()) & (l <= c) & (c <= h);
}

}  // namespace

bool volatility_ratio_tail_checked_avx2(const double* h, const double* l, const double* c, std::size_t start,
                                        std::size_t n, double keep, double alpha, double& ema, double* out) {
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d inf = _mm256_set1_pd(std::numeric_limits<double>::infinity());
    const __m256d zero = _mm256_setzero_pd();
    __m256d ok = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    double e = ema;
    std::size_t i = start;
    for (; i + 4 <= n; i += 4) {
        const __m256d vh = _mm256_loadu_pd(h + i), vl = _mm256_loadu_pd(l + i), vc = _mm256_loadu_pd(c + i);
        const __m256d finite = _mm256_and_pd(_mm256_cmp_pd(_mm256_andnot_pd(sign, vh), inf, _CMP_LT_OQ),
                                             _mm256_cmp_pd(_mm256_andnot_pd(sign, vl), inf, _CMP_LT_OQ));
        ok = _mm256_and_pd(ok, _mm256_and_pd(finite, _mm256_and_pd(_mm256_cmp_pd(vl, vc, _CMP_LE_OQ),
                                                                   _mm256_cmp_pd(vc, vh, _CMP_LE_OQ))));
        const double t0 = vr_tr(h[i], l[i], c[i - 1]);
        const double t1 = vr_tr(h[i + 1], l[i + 1], c[i]);
        const double t2 = vr_tr(h[i + 2], l[i + 2], c[i + 1]);
        const double t3 = vr_tr(h[i + 3], l[i + 3], c[i + 2]);
        const double e0 = e;
        const double e1 = e0 * keep + t0 * alpha;
        const double e2 = e1 * keep + t1 * alpha;
        const double e3 = e2 * keep + t2 * alpha;
        e = e3 * keep + t3 * alpha;
        // tr / e where e > 0, else 0.0 (a NaN average gives 0.0 as well).
        const __m256d ve = _mm256_setr_pd(e0, e1, e2, e3);
        const __m256d q = _mm256_div_pd(_mm256_setr_pd(t0, t1, t2, t3), ve);
        _mm256_storeu_pd(out + i, _mm256_and_pd(_mm256_cmp_pd(ve, zero, _CMP_GT_OQ), q));
    }
    bool good = _mm256_movemask_pd(ok) == 0xF;
    for (; i < n; ++i) {
        good &= hlc_ok1(h[i], l[i], c[i]);
        const double t = vr_tr(h[i], l[i], c[i - 1]);
        out[i] = e > 0.0 ? t / e : 0.0;
        e = e * keep + t * alpha;
    }
    ema = e;
    return good;
}

}  // namespace qx::detail
