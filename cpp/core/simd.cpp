/*
 * Checks and scans over double columns used by vector kernels. Each one runs an AVX2 or AVX-512
 * routine when the cached processor level allows it, and an SSE2 or scalar loop otherwise.
 * fast_eligible bounds every |x| by FAST_ABS_LIMIT and can report the overall magnitude range and
 * per-block ranges. dominant_evictions takes such ranges to skip whole series, or blocks, in which
 * no value leaving a rolling window can exceed DWARF_RATIO times every value left in it. The rest
 * validate high/low/close and OHLCV rows and compute high-low midpoints.
 */
#include "core/simd.hpp"

#include <emmintrin.h>

#include <atomic>
#include <cmath>
#include <limits>

#include "core/core_error.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/running_sum.hpp"
#include "core/simd_avx2.hpp"

namespace qx {

namespace detail {
// Holds the level plus one, and neither store in this file writes zero.
std::atomic<std::uint8_t> g_simd_level{0};
}  // namespace detail

namespace {
// Avx512 is reported only on top of AVX2 and FMA, so AVX-512F without both falls back to Scalar,
// not Avx2.
SimdLevel probe() {
    __builtin_cpu_init();
    // __builtin_cpu_supports consults CPUID together with the OS-enabled register state.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        if (__builtin_cpu_supports("avx512f")) return SimdLevel::Avx512;
        return SimdLevel::Avx2;
    }
    return SimdLevel::Scalar;
}
}  // namespace

SimdLevel detail::probe_simd_level() {
    // Every thread that probes at once computes and stores the same byte.
    const SimdLevel lv = probe();
    g_simd_level.store(static_cast<std::uint8_t>(lv) + 1, std::memory_order_relaxed);
    return lv;
}

// Uses the probe's plus-one encoding and overwrites whatever was probed.
void simd_level_override_for_tests(SimdLevel level) {
    detail::g_simd_level.store(static_cast<std::uint8_t>(level) + 1, std::memory_order_relaxed);
}

// Four lane masks start all ones and are ANDed with each compare, so one NaN or infinity clears a
// bit; there is no early exit. With n = 11, rows 0..7 take the vector loop and rows 8..10 the
// tail. With n < 8 the masks stay all ones and only the tail decides.
bool all_finite_scan(const double* p, std::size_t n) {
    // |x| <= DBL_MAX holds exactly for the finite values (NaN compares false).
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d max = _mm_set1_pd(std::numeric_limits<double>::max());
    const __m128d all = _mm_castsi128_pd(_mm_set1_epi64x(-1));
    __m128d a0 = all, a1 = all, a2 = all, a3 = all;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        a0 = _mm_and_pd(a0, _mm_cmple_pd(_mm_andnot_pd(sign, _mm_loadu_pd(p + i)), max));
        a1 = _mm_and_pd(a1, _mm_cmple_pd(_mm_andnot_pd(sign, _mm_loadu_pd(p + i + 2)), max));
        a2 = _mm_and_pd(a2, _mm_cmple_pd(_mm_andnot_pd(sign, _mm_loadu_pd(p + i + 4)), max));
        a3 = _mm_and_pd(a3, _mm_cmple_pd(_mm_andnot_pd(sign, _mm_loadu_pd(p + i + 6)), max));
    }
    bool ok = _mm_movemask_pd(_mm_and_pd(_mm_and_pd(a0, a1), _mm_and_pd(a2, a3))) == 0x3;
    for (; i < n; ++i) ok &= std::fabs(p[i]) <= std::numeric_limits<double>::max();
    return ok;
}

// Writes mid for the leading run of rows whose high and low are finite with low <= high and
// returns the run's length. Rows from the first failing one on are not written. The AVX2 routine
// returns how far it got, and the SSE2 loop resumes there.
std::size_t high_low_midpoints(const double* high, const double* low, std::size_t n, double* mid) {
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d max = _mm_set1_pd(std::numeric_limits<double>::max());
    const __m128d half_max = _mm_set1_pd(HALF_MAX);
    const __m128d half = _mm_set1_pd(0.5);
    std::size_t i = simd_level() >= SimdLevel::Avx2 ? detail::high_low_midpoints_avx2(high, low, n, mid) : 0;
    for (; i + 2 <= n; i += 2) {
        const __m128d h = _mm_loadu_pd(high + i), l = _mm_loadu_pd(low + i);
        const __m128d ah = _mm_andnot_pd(sign, h), al = _mm_andnot_pd(sign, l);
        const __m128d ok = _mm_and_pd(_mm_and_pd(_mm_cmple_pd(ah, max), _mm_cmple_pd(al, max)), _mm_cmple_pd(l, h));
        // A failing pair ends the vector loop, and the scalar loop retakes it row by row. So if
        // row 2 is good and row 3 is NaN, mid[2] is still written and 3 is returned.
        if (_mm_movemask_pd(ok) != 0x3) break;
        // Lanes where both magnitudes are within HALF_MAX take (h + l) * 0.5. The rest halve each
        // value before adding, and the mask chooses per lane.
        const __m128d near = _mm_and_pd(_mm_cmple_pd(ah, half_max), _mm_cmple_pd(al, half_max));
        const __m128d sum = _mm_mul_pd(_mm_add_pd(h, l), half);
        const __m128d halves = _mm_add_pd(_mm_mul_pd(h, half), _mm_mul_pd(l, half));
        _mm_storeu_pd(mid + i, _mm_or_pd(_mm_and_pd(near, sum), _mm_andnot_pd(near, halves)));
    }
    for (; i < n; ++i) {
        if (!(is_finite(high[i]) && is_finite(low[i]) && low[i] <= high[i])) break;
        mid[i] = safe_midpoint(high[i], low[i]);
    }
    return i;
}

namespace {

// True when m exceeds DWARF_RATIO times |v| for every v of w[0 .. len);
// the oldest first, where an ordinary window stops at once.
bool dominates_all(double m, const double* w, std::size_t len) {
    for (std::size_t k = 0; k < len; ++k)
        if (!(m > DWARF_RATIO * std::fabs(w[k]))) return false;
    return true;
}

// The smallest and the largest |x| of x[0 .. n), two lanes at a time.
MagnitudeRange magnitude_range(const double* x, std::size_t n) {
    // Minima start at infinity and maxima at zero, so an empty input gives {inf, 0}. With n = 6,
    // rows 0..3 use the paired lanes and rows 4..5 the tail.
    const __m128d sign = _mm_set1_pd(-0.0);
    __m128d lo0 = _mm_set1_pd(std::numeric_limits<double>::infinity()), lo1 = lo0;
    __m128d hi0 = _mm_setzero_pd(), hi1 = hi0;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128d a = _mm_andnot_pd(sign, _mm_loadu_pd(x + i));
        const __m128d b = _mm_andnot_pd(sign, _mm_loadu_pd(x + i + 2));
        lo0 = _mm_min_pd(lo0, a);
        lo1 = _mm_min_pd(lo1, b);
        hi0 = _mm_max_pd(hi0, a);
        hi1 = _mm_max_pd(hi1, b);
    }
    const __m128d lo2 = _mm_min_pd(lo0, lo1), hi2 = _mm_max_pd(hi0, hi1);
    double lo = std::fmin(_mm_cvtsd_f64(lo2), _mm_cvtsd_f64(_mm_unpackhi_pd(lo2, lo2)));
    double hi = std::fmax(_mm_cvtsd_f64(hi2), _mm_cvtsd_f64(_mm_unpackhi_pd(hi2, hi2)));
    for (; i < n; ++i) {
        lo = std::fmin(lo, std::fabs(x[i]));
        hi = std::fmax(hi, std::fabs(x[i]));
    }
    return {lo, hi};
}

}  // namespace

namespace {

// The first row t of [from, to) at which |x[t - window]| exceeds DWARF_RATIO
// times |x[t]| (the value leaving may dwarf its window there), or `to`.
std::size_t next_dominance_candidate(const double* x, std::size_t from, std::size_t to, std::size_t window) {
    // Avx512 also takes the AVX2 routine.
    if (simd_level() != SimdLevel::Scalar) return detail::next_dominance_candidate_avx2(x, from, to, window, DWARF_RATIO);
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d ratio = _mm_set1_pd(DWARF_RATIO);
    // out[t] is x[t - window], the value leaving at row t; with window 3, out[5] is x[2]. This
    // needs from >= window.
    const double* out = x - window;
    std::size_t t = from;
    // Four rows a step, one branch for them.
    for (; t + 4 <= to; t += 4) {
        const __m128d g0 = _mm_andnot_pd(sign, _mm_loadu_pd(out + t));
        const __m128d g1 = _mm_andnot_pd(sign, _mm_loadu_pd(out + t + 2));
        const __m128d a0 = _mm_mul_pd(ratio, _mm_andnot_pd(sign, _mm_loadu_pd(x + t)));
        const __m128d a1 = _mm_mul_pd(ratio, _mm_andnot_pd(sign, _mm_loadu_pd(x + t + 2)));
        // A group of four that holds any candidate ends the vector loop without pinpointing it.
        // The scalar loop then finds the exact row, starting from the group's first row.
        if (_mm_movemask_pd(_mm_or_pd(_mm_cmpgt_pd(g0, a0), _mm_cmpgt_pd(g1, a1))) != 0) break;
    }
    for (; t < to; ++t)
        if (std::fabs(out[t]) > DWARF_RATIO * std::fabs(x[t])) return t;
    return to;
}

// The rows of [from, to) (from >= window) that dominant_evictions gives,
// appended to `rows`: the value leaving must exceed the ratio times the value
// arriving before the whole window is looked at.
void dominant_rows(const double* x, std::size_t from, std::size_t to, std::size_t window,
                   std::vector<std::size_t>& rows) {
    // Candidates pass only the cheap test against the arriving value, and the search resumes one
    // row past each. Row t is kept when |x[t - window]| exceeds the ratio times every value of x[t
    // - window + 1 .. t]. With window 3 and t = 5, x[2] is tested against x[3], x[4] and x[5].
    for (std::size_t t = next_dominance_candidate(x, from, to, window); t < to;
         t = next_dominance_candidate(x, t + 1, to, window)) {
        if (dominates_all(std::fabs(x[t - window]), x + t - window + 1, window)) rows.push_back(t);
    }
}

}  // namespace

std::vector<std::size_t> dominant_evictions(const double* x, std::size_t n, std::size_t window) {
    return dominant_evictions(x, n, window, magnitude_range(x, n));
}

std::vector<std::size_t> dominant_evictions(const double* x, std::size_t n, std::size_t window,
                                            MagnitudeRange range) {
    std::vector<std::size_t> rows;
    // Only a full window evicts, so a zero window or a series no longer than it yields no rows;
    // the first row looked at is window. A NaN in range also makes the next test return empty.
    if (window == 0 || n <= window) return rows;
    // No value can dominate another when the largest magnitude is within the
    // ratio of the smallest.
    if (!(range.hi > DWARF_RATIO * range.lo)) return rows;
    dominant_rows(x, window, n, window, rows);
    return rows;
}

std::vector<std::size_t> dominant_evictions(const double* x, std::size_t n, std::size_t window,
                                            MagnitudeRange range, const MagnitudeBlocks& blocks) {
    std::vector<std::size_t> rows;
    if (window == 0 || n <= window) return rows;
    if (!(range.hi > DWARF_RATIO * range.lo)) return rows;
    // Block by block: the values leaving the rows of [from, to) are those of
    // [from - window, to - window), which lie in at most two blocks; when
    // none of them exceeds the ratio times the least of the block's own, no
    // row of it needs looking at.
    constexpr std::size_t B = MAGNITUDE_BLOCK;
    // Blocks wholly before row window hold no rows, so k starts at window / B. from and to clip
    // block k to [window, n). With a block size of 4, window 6 and n 13, k runs 1..3: block 1
    // gives rows 6..7, block 2 rows 8..11 and block 3 row 12.
    for (std::size_t k = window / B; k * B < n; ++k) {
        const std::size_t from = k * B > window ? k * B : window;
        const std::size_t to = n - k * B > B ? (k + 1) * B : n;
        // to - from never exceeds B, so the leaving values span at most the blocks of the first
        // and last leaving index, and their maxima bound them all. blocks.range needs one entry
        // per MAGNITUDE_BLOCK values of x.
        const double first = blocks.range[(from - window) / B].hi, last = blocks.range[(to - 1 - window) / B].hi;
        const double leaving = first > last ? first : last;
        if (leaving <= DWARF_RATIO * blocks.range[k].lo) continue;
        dominant_rows(x, from, to, window, rows);
    }
    return rows;
}

namespace {

// fast_eligible's blocks on processors without AVX2, the smallest and largest
// magnitude carried along, and each block's besides when `blocks` is given.
bool eligible_scan_base(const double* p, std::size_t n, MagnitudeRange& range, MagnitudeRange* blocks) {
    // Works in blocks of 512, ANDing each block's limit compares into two lane masks. Vector-part
    // extremes stay in lanes and tail extremes in tlo/thi. The first block holding a NaN or an
    // over-limit value returns false, with range unwritten and later blocks unfilled. A block's
    // extremes join the running ones only after it passes.
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d limit = _mm_set1_pd(FAST_ABS_LIMIT);
    const __m128d all = _mm_castsi128_pd(_mm_set1_epi64x(-1));
    const __m128d inf = _mm_set1_pd(std::numeric_limits<double>::infinity());
    __m128d lo0 = inf, lo1 = lo0;
    __m128d hi0 = _mm_setzero_pd(), hi1 = hi0;
    double lo = std::numeric_limits<double>::infinity(), hi = 0.0;
    for (std::size_t start = 0, k = 0; start < n; start += 512, ++k) {
        const std::size_t end = start + 512 < n ? start + 512 : n;
        __m128d a0 = all, a1 = all;
        __m128d blo0 = inf, blo1 = inf, bhi0 = _mm_setzero_pd(), bhi1 = bhi0;
        double tlo = std::numeric_limits<double>::infinity(), thi = 0.0;
        std::size_t i = start;
        for (; i + 8 <= end; i += 8) {
            const __m128d u0 = _mm_andnot_pd(sign, _mm_loadu_pd(p + i));
            const __m128d u1 = _mm_andnot_pd(sign, _mm_loadu_pd(p + i + 2));
            const __m128d u2 = _mm_andnot_pd(sign, _mm_loadu_pd(p + i + 4));
            const __m128d u3 = _mm_andnot_pd(sign, _mm_loadu_pd(p + i + 6));
            a0 = _mm_and_pd(a0, _mm_and_pd(_mm_cmple_pd(u0, limit), _mm_cmple_pd(u1, limit)));
            a1 = _mm_and_pd(a1, _mm_and_pd(_mm_cmple_pd(u2, limit), _mm_cmple_pd(u3, limit)));
            blo0 = _mm_min_pd(blo0, _mm_min_pd(u0, u1));
            blo1 = _mm_min_pd(blo1, _mm_min_pd(u2, u3));
            bhi0 = _mm_max_pd(bhi0, _mm_max_pd(u0, u1));
            bhi1 = _mm_max_pd(bhi1, _mm_max_pd(u2, u3));
        }
        bool good = _mm_movemask_pd(_mm_and_pd(a0, a1)) == 0x3;
        for (; i < end; ++i) {
            const double u = std::fabs(p[i]);
            good &= u <= FAST_ABS_LIMIT;
            tlo = std::fmin(tlo, u);
            thi = std::fmax(thi, u);
        }
        if (!good) return false;
        // No value is NaN by now: plain compares, where std::fmin would be a call.
        if (blocks != nullptr) {
            // Broadcasting tlo and thi folds the tail into the block entry. A block shorter than 8
            // counts only through them, since its lanes stay at infinity and zero.
            const __m128d l = _mm_min_pd(_mm_min_pd(blo0, blo1), _mm_set1_pd(tlo));
            const __m128d h = _mm_max_pd(_mm_max_pd(bhi0, bhi1), _mm_set1_pd(thi));
            blocks[k].lo = _mm_cvtsd_f64(_mm_min_sd(l, _mm_unpackhi_pd(l, l)));
            blocks[k].hi = _mm_cvtsd_f64(_mm_max_sd(h, _mm_unpackhi_pd(h, h)));
        }
        lo0 = _mm_min_pd(lo0, blo0);
        lo1 = _mm_min_pd(lo1, blo1);
        hi0 = _mm_max_pd(hi0, bhi0);
        hi1 = _mm_max_pd(hi1, bhi1);
        lo = tlo < lo ? tlo : lo;
        hi = thi > hi ? thi : hi;
    }
    const __m128d lo2 = _mm_min_pd(lo0, lo1), hi2 = _mm_max_pd(hi0, hi1);
    // With n = 0 the loop does nothing, and range becomes {inf, 0} with true returned.
    range.lo = std::fmin(lo, std::fmin(_mm_cvtsd_f64(lo2), _mm_cvtsd_f64(_mm_unpackhi_pd(lo2, lo2))));
    range.hi = std::fmax(hi, std::fmax(_mm_cvtsd_f64(hi2), _mm_cvtsd_f64(_mm_unpackhi_pd(hi2, hi2))));
    return true;
}

}  // namespace

bool fast_eligible(std::span<const double> xs, MagnitudeRange& range) {
    const std::size_t n = xs.size();
    const double* p = xs.data();
    if (simd_level() != SimdLevel::Scalar) return detail::eligible_range_avx2(p, n, FAST_ABS_LIMIT, range.lo, range.hi);
    return eligible_scan_base(p, n, range, nullptr);
}

bool fast_eligible(std::span<const double> xs, MagnitudeRange& range, MagnitudeBlocks& blocks) {
    const std::size_t n = xs.size();
    const double* p = xs.data();
    // The count rounds up, so n equal to the block size gives one entry and one more value gives
    // two.
    blocks.range.resize((n + MAGNITUDE_BLOCK - 1) / MAGNITUDE_BLOCK);
    if (simd_level() == SimdLevel::Scalar) return eligible_scan_base(p, n, range, blocks.range.data());
    // The blocks' ranges into a buffer of their own, then paired.
    std::vector<double> lo_hi(2 * blocks.range.size());
    double* const lo = lo_hi.data();
    double* const hi = lo + blocks.range.size();
    // On false this returns before pairing, so blocks.range keeps only what resize left.
    if (!detail::eligible_blocks_avx2(p, n, FAST_ABS_LIMIT, range.lo, range.hi, lo, hi)) return false;
    for (std::size_t k = 0; k < blocks.range.size(); ++k) blocks.range[k] = {lo[k], hi[k]};
    return true;
}

// Checks the limit alone, without a range. The pair loop sits between the eight-wide loop and the
// tail, so a block of 13 values goes 8, then 4, then 1.
bool fast_eligible(std::span<const double> xs) {
    const std::size_t n = xs.size();
    const double* p = xs.data();
    // Two lanes at a time: clear the sign bit, compare with the limit (NaN fails);
    // a block of 512 that holds a failing value ends the scan.
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d limit = _mm_set1_pd(FAST_ABS_LIMIT);
    for (std::size_t start = 0; start < n; start += 512) {
        const std::size_t end = start + 512 < n ? start + 512 : n;
        const __m128d all = _mm_castsi128_pd(_mm_set1_epi64x(-1));
        __m128d a0 = all, a1 = all, a2 = all, a3 = all;
        std::size_t i = start;
        for (; i + 8 <= end; i += 8) {
            a0 = _mm_and_pd(a0, _mm_cmple_pd(_mm_andnot_pd(sign, _mm_loadu_pd(p + i)), limit));
            a1 = _mm_and_pd(a1, _mm_cmple_pd(_mm_andnot_pd(sign, _mm_loadu_pd(p + i + 2)), limit));
            a2 = _mm_and_pd(a2, _mm_cmple_pd(_mm_andnot_pd(sign, _mm_loadu_pd(p + i + 4)), limit));
            a3 = _mm_and_pd(a3, _mm_cmple_pd(_mm_andnot_pd(sign, _mm_loadu_pd(p + i + 6)), limit));
        }
        for (; i + 2 <= end; i += 2)
            a0 = _mm_and_pd(a0, _mm_cmple_pd(_mm_andnot_pd(sign, _mm_loadu_pd(p + i)), limit));
        bool good = _mm_movemask_pd(_mm_and_pd(_mm_and_pd(a0, a1), _mm_and_pd(a2, a3))) == 0x3;
        for (; i < end; ++i) good &= std::fabs(p[i]) <= FAST_ABS_LIMIT;
        if (!good) return false;
    }
    return true;
}

namespace {
// A NaN close fails a compare, but l <= c <= h alone would pass with an infinite high or low,
// hence the finiteness tests on those two.
inline bool hlc_row(double h, double l, double c) {
    return std::isfinite(h) && std::isfinite(l) && l <= c && c <= h;
}
// Rows are combined with &= in groups of 8, then 4, then single rows, with no early exit. The
// result is true only when every row passes, and true for n = 0.
bool hlc_scalar(const double* h, const double* l, const double* c, std::size_t n) {
    bool ok = true;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (std::size_t k = 0; k < 8; ++k) ok &= hlc_row(h[i + k], l[i + k], c[i + k]);
    for (; i + 4 <= n; i += 4)
        for (std::size_t k = 0; k < 4; ++k) ok &= hlc_row(h[i + k], l[i + k], c[i + k]);
    for (; i < n; ++i) ok &= hlc_row(h[i], l[i], c[i]);
    return ok;
}
// Any NaN among the five fails at least one compare, so no separate finiteness test is needed.
inline bool ohlcv_row(double o, double h, double l, double c, double v, double bound) {
    return l <= o && o <= h && l <= c && c <= h && std::fabs(h) <= bound && std::fabs(l) <= bound &&
           v >= 0.0 && v <= bound;
}
bool ohlcv_scalar(const double* o, const double* h, const double* l, const double* c, const double* v,
                  std::size_t n, double bound) {
    bool ok = true;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (std::size_t k = 0; k < 8; ++k) ok &= ohlcv_row(o[i + k], h[i + k], l[i + k], c[i + k], v[i + k], bound);
    for (; i + 4 <= n; i += 4)
        for (std::size_t k = 0; k < 4; ++k) ok &= ohlcv_row(o[i + k], h[i + k], l[i + k], c[i + k], v[i + k], bound);
    for (; i < n; ++i) ok &= ohlcv_row(o[i], h[i], l[i], c[i], v[i], bound);
    return ok;
}
}  // namespace

bool validate_hlc_columns(std::span<const double> high, std::span<const double> low,
                          std::span<const double> close) {
    // Unequal lengths go through internal_error; false is kept for bad rows.
    if (high.size() != low.size() || high.size() != close.size())
        internal_error("every column must be equally long");
    // Avx512 also takes the AVX2 routine here, unlike the OHLCV check below.
    if (simd_level() != SimdLevel::Scalar) return detail::hlc_avx2(high.data(), low.data(), close.data(), high.size());
    return hlc_scalar(high.data(), low.data(), close.data(), high.size());
}

bool validate_ohlcv_columns(std::span<const double> open, std::span<const double> high,
                            std::span<const double> low, std::span<const double> close,
                            std::span<const double> volume, double bound) {
    const std::size_t n = open.size();
    if (high.size() != n || low.size() != n || close.size() != n || volume.size() != n)
        internal_error("every column must be equally long");
    const SimdLevel level = simd_level();
    if (level == SimdLevel::Avx512)
        return detail::ohlcv_avx512(open.data(), high.data(), low.data(), close.data(), volume.data(), n, bound);
    if (level == SimdLevel::Avx2)
        return detail::ohlcv_avx2(open.data(), high.data(), low.data(), close.data(), volume.data(), n, bound);
    return ohlcv_scalar(open.data(), high.data(), low.data(), close.data(), volume.data(), n, bound);
}

}  // namespace qx
