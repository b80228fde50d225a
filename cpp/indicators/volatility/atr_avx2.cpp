// AVX2 + FMA forms of the ATR batch recurrences. Compiled with -mavx2 -mfma
// and -ffp-contract=off: only the explicit std::fma of the exact recurrence
// fuses, the blocked scan stays unfused.
#include <immintrin.h>

#include <cmath>
#include <limits>

#include "core/simd.hpp"
#include "indicators/volatility/atr.hpp"
#include "indicators/volatility/atr_scan.hpp"

namespace qx::detail {

void atr_tail_exact_fma(const double* h, const double* l, const double* c, std::size_t start, std::size_t n,
                        double nm1, double inv, double& atr, double* out) {
    atr_tail_exact_body(h, l, c, start, n, nm1, inv, atr, out);
}

namespace {

// Four rows of the column check: finite high and low, low <= close <= high
// (a NaN fails every comparison).
inline __m256d hlc_ok4(const double* h, const double* l, const double* c, std::size_t i) {
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d inf = _mm256_set1_pd(std::numeric_limits<double>::infinity());
    const __m256d vh = _mm256_loadu_pd(h + i), vl = _mm256_loadu_pd(l + i), vc = _mm256_loadu_pd(c + i);
    const __m256d finite = _mm256_and_pd(_mm256_cmp_pd(_mm256_andnot_pd(sign, vh), inf, _CMP_LT_OQ),
                                         _mm256_cmp_pd(_mm256_andnot_pd(sign, vl), inf, _CMP_LT_OQ));
    return _mm256_and_pd(finite, _mm256_and_pd(_mm256_cmp_pd(vl, vc, _CMP_LE_OQ), _mm256_cmp_pd(vc, vh, _CMP_LE_OQ)));
}

inline bool hlc_ok1(double h, double l, double c) {
    return (std::fabs(h) < std::numeric_limits<double>::infinity()) &
           (std::fabs(l) < std::numeric_limits<double>::infinity()) & (l <= c) & (c <= h);
}

// One step of the exact recurrence.
[[gnu::always_inline]] inline double atr_step(const double* h, const double* l, const double* c, std::size_t i,
                                              double v, double nm1, double inv) {
    return std::fma(v, nm1, atr_tr(h[i], l[i], c[i - 1])) * inv;
}

// The checked recurrence; `emit(i, v0, v1, v2, v3)` takes the averages of
// rows i .. i+3, `emit1(i, v)` one row after the last group.
template <class Emit4, class Emit1>
[[gnu::always_inline]] inline bool checked_tail(const double* h, const double* l, const double* c, std::size_t start,
                                                std::size_t n, double nm1, double inv, double& atr, Emit4 emit4,
                                                Emit1 emit1) {
    __m256d ok = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    double v = atr;
    std::size_t i = start;
    for (; i + 4 <= n; i += 4) {
        ok = _mm256_and_pd(ok, hlc_ok4(h, l, c, i));
        const double v0 = atr_step(h, l, c, i, v, nm1, inv);
        const double v1 = atr_step(h, l, c, i + 1, v0, nm1, inv);
        const double v2 = atr_step(h, l, c, i + 2, v1, nm1, inv);
        const double v3 = atr_step(h, l, c, i + 3, v2, nm1, inv);
        emit4(i, v0, v1, v2, v3);
        v = v3;
    }
    bool good = _mm256_movemask_pd(ok) == 0xF;
    for (; i < n; ++i) {
        good &= hlc_ok1(h[i], l[i], c[i]);
        v = atr_step(h, l, c, i, v, nm1, inv);
        emit1(i, v);
    }
    atr = v;
    return good;
}

}  // namespace

bool atr_tail_checked_fma(const double* h, const double* l, const double* c, std::size_t start, std::size_t n,
                          double nm1, double inv, double& atr, double* out) {
    return checked_tail(
        h, l, c, start, n, nm1, inv, atr,
        [out](std::size_t i, double v0, double v1, double v2, double v3) {
            out[i] = v0;
            out[i + 1] = v1;
            out[i + 2] = v2;
            out[i + 3] = v3;
        },
        [out](std::size_t i, double v) { out[i] = v; });
}

bool natr_tail_checked_fma(const double* h, const double* l, const double* c, std::size_t start, std::size_t n,
                           double nm1, double inv, double& atr, double* out) {
    const __m256d hundred = _mm256_set1_pd(100.0);
    const __m256d zero = _mm256_setzero_pd();
    return checked_tail(
        h, l, c, start, n, nm1, inv, atr,
        [=](std::size_t i, double v0, double v1, double v2, double v3) {
            const __m256d a = _mm256_setr_pd(v0, v1, v2, v3);
            const __m256d vc = _mm256_loadu_pd(c + i);
            const __m256d q = _mm256_div_pd(_mm256_mul_pd(a, hundred), vc);
            _mm256_storeu_pd(out + i, _mm256_andnot_pd(_mm256_cmp_pd(vc, zero, _CMP_EQ_OQ), q));
        },
        [=](std::size_t i, double v) { out[i] = c[i] == 0.0 ? 0.0 : (v * 100.0) / c[i]; });
}

bool atr_bands_tail_checked_fma(const double* h, const double* l, const double* c, std::size_t start, std::size_t n,
                                double nm1, double inv, double multiplier, double& atr, double* out3) {
    const auto row = [=](std::size_t i, double v) {
        const double d = v * multiplier;
        out3[3 * i] = c[i] + d;
        out3[3 * i + 1] = c[i];
        out3[3 * i + 2] = c[i] - d;
    };
    return checked_tail(
        h, l, c, start, n, nm1, inv, atr,
        [=](std::size_t i, double v0, double v1, double v2, double v3) {
            row(i, v0);
            row(i + 1, v1);
            row(i + 2, v2);
            row(i + 3, v3);
        },
        row);
}

namespace {

// True ranges of four rows from row i on, as atr_tr_span forms them.
inline __m256d tr4(const double* h, const double* l, const double* c, std::size_t i) {
    const __m256d pc = _mm256_loadu_pd(c + i - 1);
    return _mm256_sub_pd(_mm256_max_pd(_mm256_loadu_pd(h + i), pc), _mm256_min_pd(_mm256_loadu_pd(l + i), pc));
}

// (x0, x1, x2, x3) -> lanes 1..3 gain a times their left neighbour; lane 0 stays.
inline __m256d add_left1(__m256d x, __m256d a1) {
    const __m256d left = _mm256_permute4x64_pd(x, _MM_SHUFFLE(2, 1, 0, 0));
    return _mm256_blend_pd(x, _mm256_add_pd(x, _mm256_mul_pd(a1, left)), 0b1110);
}
// Lanes 2, 3 gain a^2 times the lane two to their left; lanes 0, 1 stay.
inline __m256d add_left2(__m256d x, __m256d a2) {
    const __m256d left = _mm256_permute4x64_pd(x, _MM_SHUFFLE(1, 0, 1, 0));
    return _mm256_blend_pd(x, _mm256_add_pd(x, _mm256_mul_pd(a2, left)), 0b1100);
}

// The steps of AtrScalarGroups::group in four lanes. The carry stays
// broadcast: the group's last row in every lane, formed from the upper half's
// last sum broadcast before v is added, so that the chain from one group to
// the next is one product and one sum. The row test keeps low <= close <= high
// per row (a NaN fails) and the extremes of high and low, held against the
// limit once per block (an infinity stays the extreme once taken).
struct Avx2Groups {
    __m256d b, a1, a2, p14, p58, p8;
    __m256d ordered, top, bottom;

    Avx2Groups(double a, double b_) {
        double pw[9];
        atr_powers(a, pw);
        b = _mm256_set1_pd(b_);
        a1 = _mm256_set1_pd(pw[1]);
        a2 = _mm256_set1_pd(pw[2]);
        p14 = _mm256_setr_pd(pw[1], pw[2], pw[3], pw[4]);
        p58 = _mm256_setr_pd(pw[5], pw[6], pw[7], pw[8]);
        p8 = _mm256_set1_pd(pw[8]);
        start_block();
    }
    void start_block() {
        ordered = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
        top = _mm256_set1_pd(-FAST_ABS_LIMIT);
        bottom = _mm256_set1_pd(FAST_ABS_LIMIT);
    }
    static __m256d carry(double v) { return _mm256_set1_pd(v); }
    static double scalar(__m256d v) { return _mm256_cvtsd_f64(v); }
    bool block_fits() {
        const __m256d in_range = _mm256_and_pd(_mm256_cmp_pd(top, _mm256_set1_pd(FAST_ABS_LIMIT), _CMP_LE_OQ),
                                               _mm256_cmp_pd(bottom, _mm256_set1_pd(-FAST_ABS_LIMIT), _CMP_GE_OQ));
        const bool f = _mm256_movemask_pd(_mm256_and_pd(ordered, in_range)) == 0xF;
        start_block();
        return f;
    }
    void test_rows(const double* h, const double* l, const double* c, std::size_t i) {
        const __m256d vh = _mm256_loadu_pd(h + i), vl = _mm256_loadu_pd(l + i), vc = _mm256_loadu_pd(c + i);
        ordered = _mm256_and_pd(ordered,
                                _mm256_and_pd(_mm256_cmp_pd(vl, vc, _CMP_LE_OQ), _mm256_cmp_pd(vc, vh, _CMP_LE_OQ)));
        top = _mm256_max_pd(top, vh);
        bottom = _mm256_min_pd(bottom, vl);
    }
    __m256d group(const double* h, const double* l, const double* c, std::size_t i, __m256d v, double* out) {
        test_rows(h, l, c, i);
        test_rows(h, l, c, i + 4);
        __m256d lo = _mm256_mul_pd(b, tr4(h, l, c, i));
        __m256d hi = _mm256_mul_pd(b, tr4(h, l, c, i + 4));
        lo = add_left2(add_left1(lo, a1), a2);
        hi = add_left2(add_left1(hi, a1), a2);
        const __m256d last = _mm256_permute4x64_pd(lo, _MM_SHUFFLE(3, 3, 3, 3));
        hi = _mm256_add_pd(hi, _mm256_mul_pd(p14, last));
        const __m256d next = _mm256_add_pd(_mm256_permute4x64_pd(hi, _MM_SHUFFLE(3, 3, 3, 3)), _mm256_mul_pd(p8, v));
        lo = _mm256_add_pd(lo, _mm256_mul_pd(p14, v));
        hi = _mm256_add_pd(hi, _mm256_mul_pd(p58, v));
        _mm256_storeu_pd(out, lo);
        _mm256_storeu_pd(out + 4, hi);
        return next;
    }
};

}  // namespace

bool atr_tail_fast_avx2(const double* h, const double* l, const double* c, std::size_t start, std::size_t n,
                        double a, double b, double atr, double* out, double& last) {
    Avx2Groups groups(a, b);
    return atr_fast_tail(h, l, c, start, n, a, b, atr, out, last, groups);
}

}  // namespace qx::detail
