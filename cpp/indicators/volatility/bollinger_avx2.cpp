// The 4-lane form of the Bollinger fast kernel. Same chunks, pivot moves and
// row formula as the scalar form; the sums are added in lane-blocked orders.
#include <immintrin.h>

#include <cmath>

#include "indicators/volatility/bollinger.hpp"

namespace qx::detail {

namespace {

double hsum(__m256d v) {
    const __m128d lo = _mm256_castpd256_pd128(v);
    const __m128d hi = _mm256_extractf128_pd(v, 1);
    const __m128d s = _mm_add_pd(lo, hi);  // (l0+l2, l1+l3)
    return _mm_cvtsd_f64(_mm_add_sd(s, _mm_unpackhi_pd(s, s)));
}

// Pivot := mean of w[0 .. p) (its value when the window is flat), both sums
// about it; lane partial sums, then the remainder one by one. (A flat window
// of two values or more ends in a repeat: only then are its values compared.)
[[gnu::always_inline]] inline void exact_pivot_avx2(const double* w, std::size_t p, double& e, double& d1, double& d2) {
    const std::size_t full = p / 4 * 4;
    __m256d acc = _mm256_setzero_pd();
    for (std::size_t i = 0; i < full; i += 4) acc = _mm256_add_pd(acc, _mm256_loadu_pd(w + i));
    double sum = hsum(acc);
    for (std::size_t i = full; i < p; ++i) sum = sum + w[i];
    bool flat = false;
    if (p < 2 || w[p - 1] == w[p - 2]) [[unlikely]] {
        flat = true;
        for (std::size_t i = 1; i < p; ++i) flat = flat & (w[i] == w[0]);
    }
    e = flat ? w[0] : sum / static_cast<double>(p);
    const __m256d ve = _mm256_set1_pd(e);
    __m256d a = _mm256_setzero_pd(), b = _mm256_setzero_pd();
    for (std::size_t i = 0; i < full; i += 4) {
        const __m256d d = _mm256_sub_pd(_mm256_loadu_pd(w + i), ve);
        a = _mm256_add_pd(a, d);
        b = _mm256_add_pd(b, _mm256_mul_pd(d, d));
    }
    double sa = hsum(a), sb = hsum(b);
    for (std::size_t i = full; i < p; ++i) {
        const double d = w[i] - e;
        sa = sa + d;
        sb = sb + d * d;
    }
    d1 = sa;
    d2 = sb;
}

// Inclusive prefix sum of the four lanes: (d0, d0+d1, (d1+d2)+d0, (d2+d3)+(d0+d1)).
inline __m256d scan4(__m256d d) {
    const __m256d z = _mm256_setzero_pd();
    const __m256d s1 = _mm256_add_pd(d, _mm256_blend_pd(_mm256_permute4x64_pd(d, 0x90), z, 0x1));
    return _mm256_add_pd(s1, _mm256_blend_pd(_mm256_permute4x64_pd(s1, 0x40), z, 0x3));
}

}  // namespace

void bollinger_kernel_avx2(const double* x, std::size_t n, std::size_t p, double k, double* out,
                           double* scratch, std::span<const std::size_t> restarts) {
    const double pd = static_cast<double>(p);
    const double r = 1.0 / pd;
    const std::size_t every = p < 16 ? 1 : 16;
    const __m256d vr = _mm256_set1_pd(r);
    const __m256d vk = _mm256_set1_pd(k);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d inf = _mm256_set1_pd(INFINITY);
    double e, D1, D2;
    exact_pivot_avx2(x, p, e, D1, D2);
    double carried = D2;  // the squares the sums have carried since the pivot was exact
    std::size_t left = every;  // chunk boundaries to the next exact pivot on the schedule
    // Room for the chunk's sums rounded up to whole blocks of four.
    double* s1 = scratch;
    double* s2 = scratch + bollinger_scratch_half(p);
    const __m256i lane_index = _mm256_set_epi64x(3, 2, 1, 0);
    const __m256i lane0 = _mm256_set_epi64x(0, 0, 0, -1);
    BollingerSegments seg(x, p, n, restarts);
    // The residue test is made for a group of stretches at once: the largest
    // count any of them carried to its end against the least variance of all
    // their rows, without the floor (which only raises each stretch's limit).
    // A group that clears it has no stretch that owes, as each stretch's own
    // test would have found; one that does not is taken again from where it
    // started, each stretch tested at its end.
    struct Place {
        BollingerSegments seg;
        double e, D1, D2, carried;
        std::size_t left;
    };
    constexpr std::size_t GROUP = 16;
    __m256d least = inf;  // the least variance of the group's rows, lane by lane
    double top = 0.0;     // the largest count carried to a stretch's end in the group
    // One stretch (seg holds it). Checked: its own test at its end, the rows
    // from the first that owes taken again from an exact pivot (false then).
    // The pivot is kept broadcast (ve, e its lane 0) from stretch to stretch:
    // the rows' loop needs it so, and a scalar copy of it beside would only
    // be stored and loaded again around that loop.
    __m256d ve = _mm256_set1_pd(e);
    const auto stretch = [&]<bool Checked>() __attribute__((always_inline)) {
        const std::size_t t0 = seg.t0;
        // (The first stretch, at row p - 1, is no boundary. Its pivot is
        // exact and the count carried its sums; only the test that takes
        // rows again asks whether it is fresh.)
        bool fresh = seg.restart;
        if (seg.boundary) {
            left -= 1;
            if (left == 0) {
                left = every;
                fresh = true;
            } else if (!fresh) {
                e = _mm256_cvtsd_f64(ve);
                bollinger_shift_pivot(x[t0], x[t0 - p], pd, e, D1, D2, carried);
                ve = _mm256_set1_pd(e);
            }
        }
        if (fresh) {
            exact_pivot_avx2(x + t0 + 1 - p, p, e, D1, D2);
            ve = _mm256_set1_pd(e);
            carried = D2;
        } else if (Checked && t0 == p - 1) {
            fresh = true;
        }
        const std::size_t L = seg.len;
        __m256d low = Checked ? inf : least;
        // The chunk's running sums, window by window, four windows per block,
        // and the rows of those windows. In the first block, lane 0 is the
        // chunk's first window: its lanes are masked off, so its increment is
        // exactly zero and nothing before x[0] is read.
        __m256d v1 = _mm256_set1_pd(D1), v2 = _mm256_set1_pd(D2);
        double* const o = out + 4 * t0;
        // One block of four windows from j on, cnt of them in the stretch. A
        // masked block loads only the lanes it has (and not lane 0 at j = 0)
        // and stores only the rows it has; the whole blocks between the first
        // and a part-filled last go without the count's tests.
        const auto block = [&]<bool Masked>(std::size_t j, std::size_t cnt) __attribute__((always_inline)) {
            const std::size_t t = t0 + j;
            __m256d a, b;
            if constexpr (Masked) {
                const __m256i m = _mm256_andnot_si256(
                    j == 0 ? lane0 : _mm256_setzero_si256(),
                    _mm256_cmpgt_epi64(_mm256_set1_epi64x(static_cast<long long>(cnt)), lane_index));
                a = _mm256_sub_pd(_mm256_maskload_pd(x + t, m), ve);
                b = _mm256_sub_pd(_mm256_maskload_pd(x + t - p, m), ve);
            } else {
                a = _mm256_sub_pd(_mm256_loadu_pd(x + t), ve);
                b = _mm256_sub_pd(_mm256_loadu_pd(x + t - p), ve);
            }
            const __m256d n1 = _mm256_add_pd(v1, scan4(_mm256_sub_pd(a, b)));
            const __m256d n2 = _mm256_add_pd(v2, scan4(_mm256_sub_pd(_mm256_mul_pd(a, a), _mm256_mul_pd(b, b))));
            _mm256_storeu_pd(s1 + j, n1);
            _mm256_storeu_pd(s2 + j, n2);
            v1 = _mm256_permute4x64_pd(n1, 0xFF);
            v2 = _mm256_permute4x64_pd(n2, 0xFF);
            // Rows m = r * D1, mean = e + m, var = r * D2 - m * m (else +0.0),
            // transposed into the row-major output.
            const __m256d m = _mm256_mul_pd(vr, n1);
            const __m256d mean = _mm256_add_pd(ve, m);
            __m256d var = _mm256_sub_pd(_mm256_mul_pd(vr, n2), _mm256_mul_pd(m, m));
            // (Lanes past the stretch repeat its last row; a NaN is passed over.)
            low = _mm256_min_pd(var, low);
            // var where it is above +0.0, else +0.0 (a NaN, -0.0 included): the
            // maximum gives its second operand unless the first is greater,
            // one instruction where a compare and a mask took two.
            var = _mm256_max_pd(var, zero);
            const __m256d sd = _mm256_sqrt_pd(var);
            const __m256d w = _mm256_mul_pd(vk, sd);
            const __m256d up = _mm256_add_pd(mean, w);
            const __m256d lo = _mm256_sub_pd(mean, w);
            const __m256d q0 = _mm256_unpacklo_pd(up, mean);  // u0 m0 u2 m2
            const __m256d q1 = _mm256_unpackhi_pd(up, mean);  // u1 m1 u3 m3
            const __m256d q2 = _mm256_unpacklo_pd(lo, sd);    // l0 s0 l2 s2
            const __m256d q3 = _mm256_unpackhi_pd(lo, sd);    // l1 s1 l3 s3
            double* const ob = o + 4 * j;
            _mm256_storeu_pd(ob, _mm256_permute2f128_pd(q0, q2, 0x20));
            if (!Masked || cnt > 1) _mm256_storeu_pd(ob + 4, _mm256_permute2f128_pd(q1, q3, 0x20));
            if (!Masked || cnt > 2) _mm256_storeu_pd(ob + 8, _mm256_permute2f128_pd(q0, q2, 0x31));
            if (!Masked || cnt > 3) _mm256_storeu_pd(ob + 12, _mm256_permute2f128_pd(q1, q3, 0x31));
        };
        block.template operator()<true>(0, L < 4 ? L : 4);
        std::size_t j = 4;
        for (; j + 4 <= L; j += 4) block.template operator()<false>(j, 4);
        if (j < L) block.template operator()<true>(j, L - j);
        D1 = s1[L - 1];
        D2 = s2[L - 1];
        const double to_end = bollinger_carried_to_end(carried, s2, L);
        if constexpr (Checked) {
            const __m128d l2 = _mm_min_pd(_mm256_castpd256_pd128(low), _mm256_extractf128_pd(low, 1));
            const double least_var = _mm_cvtsd_f64(_mm_min_sd(l2, _mm_unpackhi_pd(l2, l2)));
            const double ec = _mm256_cvtsd_f64(ve);
            if (kernel_owes_residue(to_end, pd * least_var, residue_floor(ec, pd))) [[unlikely]] {
                const std::size_t f = bollinger_first_owing(x, p, t0, L, ec, s1, s2, carried);
                if (f < t0 + L && (f > t0 || !fresh)) {
                    // The rows from f on are taken again from an exact pivot.
                    seg.cut_at(f);
                    return false;
                }
            }
        } else {
            least = low;
            top = to_end > top ? to_end : top;  // (a NaN count owes nothing)
        }
        carried = to_end;
        return true;
    };
    bool held = seg.next();  // seg holds a stretch not yet taken
    while (held) {
        const Place from{seg, _mm256_cvtsd_f64(ve), D1, D2, carried, left};
        least = inf;
        top = 0.0;
        std::size_t g = 0;
        do {
            stretch.template operator()<false>();
            held = seg.template next<true>();
        } while (++g < GROUP && held);
        const __m128d l2 = _mm_min_pd(_mm256_castpd256_pd128(least), _mm256_extractf128_pd(least, 1));
        const double least_var = _mm_cvtsd_f64(_mm_min_sd(l2, _mm_unpackhi_pd(l2, l2)));
        if (!kernel_owes_residue(top, pd * least_var, 0.0)) [[likely]]
            continue;
        // Taken again from the group's first stretch, each tested, up to the
        // row where the next group starts (a stretch cut short only splits).
        const std::size_t upto = held ? seg.t0 : n;
        seg = from.seg;
        ve = _mm256_set1_pd(from.e), D1 = from.D1, D2 = from.D2, carried = from.carried, left = from.left;
        for (;;) {
            stretch.template operator()<true>();
            held = seg.template next<true>();
            if (!held || seg.t0 >= upto) break;
        }
    }
}

}  // namespace qx::detail
