// AVX2 + FMA forms of the ATR batch recurrences. Compiled with -mavx2 -mfma
// and -ffp-contract=off: only the explicit std::fma of the exact recurrence
// fuses, the blocked scan stays unfused.
#include <immintrin.h>

#include "core/simd.hpp"
#include "indicators/volatility/atr.hpp"
#include "indicators/volatility/atr_scan.hpp"

namespace qx::detail {

void atr_tail_exact_fma(const double* h, const double* l, const double* c, std::size_t start, std::size_t n,
                        double nm1, double inv, double& atr, double* out) {
    atr_tail_exact_body(h, l, c, start, n, nm1, inv, atr, out);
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
