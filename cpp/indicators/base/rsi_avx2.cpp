// AVX2 + FMA forms of the RSI batch recurrences. Compiled with -mavx2 -mfma
// and -ffp-contract=off: only the explicit std::fma fuses.
#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include "indicators/base/rsi.hpp"
#include "indicators/base/rsi_tail.hpp"

namespace qx::detail {
namespace {

constexpr std::size_t CHUNK = 512;

// (0, v0, v1, v2)
inline __m256d shift1(__m256d v) {
    return _mm256_blend_pd(_mm256_permute4x64_pd(v, _MM_SHUFFLE(2, 1, 0, 0)), _mm256_setzero_pd(), 0b0001);
}
// (0, 0, v0, v1)
inline __m256d shift2(__m256d v) { return _mm256_permute2f128_pd(v, v, 0x08); }

struct ScanConsts {
    __m256d w, a1, a2, p14, p58;
};

// One group of eight: local prefix y_k = w*v_k + a*y_(k-1) as two four-lane
// vectors (each lane adds a times its left neighbour, then a^2 times the lane
// two to its left; the upper half then adds the lower half's last lane times
// a..a^4), then the incoming carry times a..a^8. Unfused throughout. The carry
// stays broadcast in a vector: the group's last average in every lane.
inline __m256d scan_group(const ScanConsts& k, const double* v, __m256d c, double* avg) {
    __m256d lo = _mm256_mul_pd(k.w, _mm256_loadu_pd(v));
    __m256d hi = _mm256_mul_pd(k.w, _mm256_loadu_pd(v + 4));
    lo = _mm256_add_pd(lo, _mm256_mul_pd(k.a1, shift1(lo)));
    hi = _mm256_add_pd(hi, _mm256_mul_pd(k.a1, shift1(hi)));
    lo = _mm256_add_pd(lo, _mm256_mul_pd(k.a2, shift2(lo)));
    hi = _mm256_add_pd(hi, _mm256_mul_pd(k.a2, shift2(hi)));
    const __m256d last = _mm256_permute4x64_pd(lo, _MM_SHUFFLE(3, 3, 3, 3));
    hi = _mm256_add_pd(hi, _mm256_mul_pd(k.p14, last));
    lo = _mm256_add_pd(lo, _mm256_mul_pd(k.p14, c));
    hi = _mm256_add_pd(hi, _mm256_mul_pd(k.p58, c));
    _mm256_storeu_pd(avg, lo);
    _mm256_storeu_pd(avg + 4, hi);
    return _mm256_permute4x64_pd(hi, _MM_SHUFFLE(3, 3, 3, 3));
}

// Both scans of one chunk, interleaved so the two carry chains overlap.
void scan_chunk(const double* g, const double* l, std::size_t m, double w, const double* pw, double& cg,
                double& cl, double* ag, double* al) {
    const ScanConsts k{_mm256_set1_pd(w), _mm256_set1_pd(pw[1]), _mm256_set1_pd(pw[2]),
                       _mm256_setr_pd(pw[1], pw[2], pw[3], pw[4]), _mm256_setr_pd(pw[5], pw[6], pw[7], pw[8])};
    __m256d vg = _mm256_set1_pd(cg);
    __m256d vl = _mm256_set1_pd(cl);
    std::size_t j = 0;
    for (; j + 8 <= m; j += 8) {
        vg = scan_group(k, g + j, vg, ag + j);
        vl = scan_group(k, l + j, vl, al + j);
    }
    cg = _mm256_cvtsd_f64(vg);
    cl = _mm256_cvtsd_f64(vl);
    const double a = pw[1];
    for (; j < m; ++j) {
        cg = a * cg + w * g[j];
        ag[j] = cg;
        cl = a * cl + w * l[j];
        al[j] = cl;
    }
}

// Gains and losses of x[i] - x[i-1], four at a time.
void split_changes(const double* x, std::size_t m, double* g, double* l) {
    const __m256d zero = _mm256_setzero_pd();
    const __m256d sign = _mm256_set1_pd(-0.0);
    std::size_t j = 0;
    for (; j + 4 <= m; j += 4) {
        const __m256d d = _mm256_sub_pd(_mm256_loadu_pd(x + j), _mm256_loadu_pd(x + j - 1));
        const __m256d nd = _mm256_xor_pd(d, sign);
        _mm256_storeu_pd(g + j, _mm256_and_pd(_mm256_cmp_pd(d, zero, _CMP_GT_OQ), d));
        _mm256_storeu_pd(l + j, _mm256_and_pd(_mm256_cmp_pd(d, nd, _CMP_LT_OQ), nd));
    }
    for (; j < m; ++j) {
        const double d = x[j] - x[j - 1];
        g[j] = gain_of(d);
        l[j] = loss_of(d);
    }
}

// 50 where the averages sum to zero, else (gain * 100) / (loss + gain).
// True when a total is subnormal (see rsi_tail_fast_avx2).
bool outputs(const double* ag, const double* al, std::size_t m, double* out) {
    const __m256d zero = _mm256_setzero_pd();
    const __m256d hundred = _mm256_set1_pd(100.0);
    const __m256d fifty = _mm256_set1_pd(50.0);
    const __m256d least = _mm256_set1_pd(RSI_LEAST_NORMAL);
    __m256d tiny = _mm256_setzero_pd();
    std::size_t j = 0;
    for (; j + 4 <= m; j += 4) {
        const __m256d g = _mm256_loadu_pd(ag + j);
        const __m256d t = _mm256_add_pd(_mm256_loadu_pd(al + j), g);
        const __m256d r = _mm256_div_pd(_mm256_mul_pd(g, hundred), t);
        const __m256d z = _mm256_cmp_pd(t, zero, _CMP_EQ_OQ);
        _mm256_storeu_pd(out + j, _mm256_blendv_pd(r, fifty, z));
        tiny = _mm256_or_pd(tiny, _mm256_andnot_pd(z, _mm256_cmp_pd(t, least, _CMP_LT_OQ)));
    }
    bool any = _mm256_movemask_pd(tiny) != 0;
    for (; j < m; ++j) {
        out[j] = rsi_of(ag[j], al[j]);
        any |= rsi_total_subnormal(ag[j], al[j]);
    }
    return any;
}

}  // namespace

bool rsi_tail_exact_fma(const double* x, std::size_t n, std::size_t start, double nm1, double inv,
                        double& avg_gain, double& avg_loss, double* out) {
    return rsi_tail_exact_body(x, n, start, nm1, inv, avg_gain, avg_loss, out);
}

double rsi_seeded_step_fma(RsiState& s, double x) { return rsi_seeded_body(s, x); }

bool rsi_tail_fast_avx2(const double* x, std::size_t n, std::size_t start, double w, double a,
                        double& avg_gain, double& avg_loss, double* out) {
    alignas(32) double gains[CHUNK] = {};
    alignas(32) double losses[CHUNK] = {};
    alignas(32) double avg_gains[CHUNK] = {};
    alignas(32) double avg_losses[CHUNK] = {};
    double pw[9];
    pw[0] = 1.0;
    for (int k = 1; k <= 8; ++k) pw[k] = pw[k - 1] * a;
    bool tiny = false;
    for (std::size_t c0 = start; c0 < n; c0 += CHUNK) {
        const std::size_t m = std::min(CHUNK, n - c0);
        split_changes(x + c0, m, gains, losses);
        scan_chunk(gains, losses, m, w, pw, avg_gain, avg_loss, avg_gains, avg_losses);
        tiny |= outputs(avg_gains, avg_losses, m, out + c0);
    }
    return tiny;
}

}  // namespace qx::detail
