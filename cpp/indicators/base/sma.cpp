/*
 * Simple moving averages over a ring of the last `period` values, in two ways. The streaming state
 * keeps a running sum, and it is re-summed from the ring on a fixed schedule. The batch paths read
 * whole columns at once. Scans check that values stay within FAST_ABS_LIMIT and flag rows where a
 * leaving value dwarfs the arriving one. The kernels restart each lap from an exactly summed
 * window and then carry the sum by differences. After a fast batch, the stream state is rebuilt
 * from the input's tail, so that later updates continue where the batch ended.
 */
#include "indicators/base/sma.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"
#include "core/simd.hpp"

namespace qx {

// Rejects a bad period through check_period before anything is allocated. The ring starts as
// `period` zeros, with every other field left at its default, so the state counts as fresh.
Result<SmaState> sma_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    SmaState s;
    s.ring.assign(period, 0.0);
    s.ring_len = period;
    s.period = period;
    return s;
}

namespace {

// The signed least and greatest of x[0 .. n) into `least` and `most`, and
// whether every |x| is within FAST_ABS_LIMIT (NaN is not). Several vectors
// side by side, so that the latencies of the minimum and maximum overlap.
bool quiet_scan_tail(const double* x, std::size_t i, std::size_t n, bool all, double& least, double& most) {
    // Carries the running extremes in locals. A NaN v fails both compares, so it never replaces l
    // or h, but it still clears `all` through the fabs test.
    double l = least, h = most;
    for (; i < n; ++i) {
        const double v = x[i];
        all = all & (std::fabs(v) <= FAST_ABS_LIMIT);
        l = v < l ? v : l;
        h = v > h ? v : h;
    }
    least = l;
    most = h;
    return all;
}

bool quiet_scan_base(const double* x, std::size_t n, double& least, double& most) {
    const __m128d limit = _mm_set1_pd(FAST_ABS_LIMIT);
    const __m128d sign = _mm_set1_pd(-0.0);
    // Seeding every accumulator with x[0] keeps lanes that see no data neutral. It requires n >=
    // 1, which the caller guarantees.
    __m128d lo0 = _mm_set1_pd(x[0]), lo1 = lo0, hi0 = lo0, hi1 = lo0;
    // All bits set means every lane starts as passing. A NaN makes the ordered compare false and
    // clears its lane for good.
    __m128d ok0 = _mm_castsi128_pd(_mm_set1_epi64x(-1)), ok1 = ok0;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128d a = _mm_loadu_pd(x + i), b = _mm_loadu_pd(x + i + 2);
        lo0 = _mm_min_pd(lo0, a);
        lo1 = _mm_min_pd(lo1, b);
        hi0 = _mm_max_pd(hi0, a);
        hi1 = _mm_max_pd(hi1, b);
        ok0 = _mm_and_pd(ok0, _mm_cmple_pd(_mm_andnot_pd(sign, a), limit));
        ok1 = _mm_and_pd(ok1, _mm_cmple_pd(_mm_andnot_pd(sign, b), limit));
    }
    // Folds the two independent chains, then the two halves of each register. The remaining fewer
    // than 4 values go through the scalar tail.
    const __m128d lo = _mm_min_pd(lo0, lo1), hi = _mm_max_pd(hi0, hi1);
    const bool all = _mm_movemask_pd(_mm_and_pd(ok0, ok1)) == 3;
    least = std::min(_mm_cvtsd_f64(lo), _mm_cvtsd_f64(_mm_unpackhi_pd(lo, lo)));
    most = std::max(_mm_cvtsd_f64(hi), _mm_cvtsd_f64(_mm_unpackhi_pd(hi, hi)));
    return quiet_scan_tail(x, i, n, all, least, most);
}

[[gnu::target("avx2")]] bool quiet_scan_avx2(const double* x, std::size_t n, double& least, double& most) {
    const __m256d limit = _mm256_set1_pd(FAST_ABS_LIMIT);
    const __m256d sign = _mm256_set1_pd(-0.0);
    // Same scheme as the SSE2 scan with four-wide registers and eight values per step, leaving up
    // to 7 for the tail.
    __m256d lo0 = _mm256_set1_pd(x[0]), lo1 = lo0, hi0 = lo0, hi1 = lo0;
    __m256d ok0 = _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), ok1 = ok0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256d a = _mm256_loadu_pd(x + i), b = _mm256_loadu_pd(x + i + 4);
        lo0 = _mm256_min_pd(lo0, a);
        lo1 = _mm256_min_pd(lo1, b);
        hi0 = _mm256_max_pd(hi0, a);
        hi1 = _mm256_max_pd(hi1, b);
        ok0 = _mm256_and_pd(ok0, _mm256_cmp_pd(_mm256_andnot_pd(sign, a), limit, _CMP_LE_OQ));
        ok1 = _mm256_and_pd(ok1, _mm256_cmp_pd(_mm256_andnot_pd(sign, b), limit, _CMP_LE_OQ));
    }
    const __m256d lo4 = _mm256_min_pd(lo0, lo1), hi4 = _mm256_max_pd(hi0, hi1);
    const __m128d lo = _mm_min_pd(_mm256_castpd256_pd128(lo4), _mm256_extractf128_pd(lo4, 1));
    const __m128d hi = _mm_max_pd(_mm256_castpd256_pd128(hi4), _mm256_extractf128_pd(hi4, 1));
    const bool all = _mm256_movemask_pd(_mm256_and_pd(ok0, ok1)) == 0xf;
    least = std::min(_mm_cvtsd_f64(lo), _mm_cvtsd_f64(_mm_unpackhi_pd(lo, lo)));
    most = std::max(_mm_cvtsd_f64(hi), _mm_cvtsd_f64(_mm_unpackhi_pd(hi, hi)));
    return quiet_scan_tail(x, i, n, all, least, most);
}

}  // namespace

bool sma_quiet_values(const double* x, std::size_t n) {
    // An empty input has no values to fail, so it counts as quiet, and the scans are never reached
    // with n == 0, which they need.
    if (n == 0) return true;
    double least, most;
    const bool finite = simd_level() == SimdLevel::Scalar ? quiet_scan_base(x, n, least, most)
                                                          : quiet_scan_avx2(x, n, least, most);
    // Magnitudes up to FAST_ABS_LIMIT keep any window sum finite; values of
    // one sign keep every mean of them within the same magnitudes.
    return finite && sma_quiet_range(least, most);
}

namespace {

// sma_flag_rows over the values at(j): a row's flag and the magnitude test,
// scalar, for the rows the packed loops leave.
template <class At>
[[gnu::always_inline]] inline bool flag_one(At at, std::size_t j, std::size_t from, std::size_t p, SmaFlags& f) {
    // Row j is flagged when |value leaving| is not <= DWARF_RATIO * |value arriving|. The negated
    // compare also flags a NaN on either side. Bits are indexed from `from`, so row from+70 sets
    // bit 6 of word 1.
    const double v = std::fabs(at(j));
    if (j >= p && !(std::fabs(at(j - p)) <= DWARF_RATIO * v)) {
        f.bits[(j - from) / 64] |= std::uint64_t{1} << ((j - from) % 64);
        f.any = true;
    }
    return v <= FAST_ABS_LIMIT;
}

template <bool Diff>
bool flag_rows_base(const double* x, const double* m, std::size_t from, std::size_t to, std::size_t p,
                    SmaFlags& f) {
    const auto at = [&](std::size_t j) { return Diff ? x[j] - m[j] : x[j]; };
    const auto load = [&](std::size_t j) {
        return Diff ? _mm_sub_pd(_mm_loadu_pd(x + j), _mm_loadu_pd(m + j)) : _mm_loadu_pd(x + j);
    };
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d ratio = _mm_set1_pd(DWARF_RATIO);
    const __m128d limit = _mm_set1_pd(FAST_ABS_LIMIT);
    __m128d ok = _mm_castsi128_pd(_mm_set1_epi64x(-1));
    bool good = true;
    std::size_t j = from;
    // Rows with nothing leaving yet: the magnitudes only.
    for (; j < to && j < p; ++j) good &= flag_one(at, j, from, p, f);
    for (; j + 2 <= to; j += 2) {
        const __m128d v = _mm_andnot_pd(sign, load(j));
        ok = _mm_and_pd(ok, _mm_cmple_pd(v, limit));
        // cmpnle is the unordered "not less or equal", matching flag_one's negated compare, so NaN
        // also hits. In the hit branch, flag_one's magnitude result is dropped because `ok`
        // already covers those two rows.
        const int hit = _mm_movemask_pd(_mm_cmpnle_pd(_mm_andnot_pd(sign, load(j - p)), _mm_mul_pd(ratio, v)));
        if (hit != 0) [[unlikely]] {
            for (int k = 0; k < 2; ++k)
                if ((hit >> k) & 1) flag_one(at, j + static_cast<std::size_t>(k), from, p, f);
        }
    }
    for (; j < to; ++j) good &= flag_one(at, j, from, p, f);
    // Both the scalar rows (good) and the packed rows (ok mask) must pass.
    return good & (_mm_movemask_pd(ok) == 3);
}

template <bool Diff>
[[gnu::target("avx2")]] bool flag_rows_avx2(const double* x, const double* m, std::size_t from, std::size_t to,
                                            std::size_t p, SmaFlags& f) {
    const auto at = [&](std::size_t j) { return Diff ? x[j] - m[j] : x[j]; };
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d ratio = _mm256_set1_pd(DWARF_RATIO);
    bool good = true;
    std::size_t j = from;
    for (; j < to && j < p; ++j) good &= flag_one(at, j, from, p, f);
    // Eight rows at a time. The largest magnitude bounds them all; a NaN,
    // which the maximum passes over, fails the flags' compare, and a flagged
    // row sends the eight through the scalar test.
    __m256d most = _mm256_setzero_pd();
    const auto load = [&](std::size_t k) __attribute__((always_inline, target("avx2"))) {
        if constexpr (Diff) return _mm256_sub_pd(_mm256_loadu_pd(x + k), _mm256_loadu_pd(m + k));
        return _mm256_loadu_pd(x + k);
    };
    for (; j + 8 <= to; j += 8) {
        __m256d a = load(j), b = load(j + 4);
        // Loads at j - p are in range because this loop starts only once j >= p.
        const __m256d c = load(j - p), d = load(j + 4 - p);
        a = _mm256_andnot_pd(sign, a);
        b = _mm256_andnot_pd(sign, b);
        most = _mm256_max_pd(a, _mm256_max_pd(b, most));
        const __m256d ha = _mm256_cmp_pd(_mm256_andnot_pd(sign, c), _mm256_mul_pd(ratio, a), _CMP_NLE_UQ);
        const __m256d hb = _mm256_cmp_pd(_mm256_andnot_pd(sign, d), _mm256_mul_pd(ratio, b), _CMP_NLE_UQ);
        if (_mm256_movemask_pd(_mm256_or_pd(ha, hb)) != 0) [[unlikely]] {
            for (std::size_t k = j; k < j + 8; ++k) good &= flag_one(at, k, from, p, f);
        }
    }
    for (; j < to; ++j) good &= flag_one(at, j, from, p, f);
    // The folded maximum checks all packed rows against the limit at once. The scalar rows are
    // already in `good`.
    const __m128d m2 = _mm_max_pd(_mm256_castpd256_pd128(most), _mm256_extractf128_pd(most, 1));
    return good & (std::max(_mm_cvtsd_f64(m2), _mm_cvtsd_f64(_mm_unpackhi_pd(m2, m2))) <= FAST_ABS_LIMIT);
}

}  // namespace

bool sma_flag_rows(const double* x, const double* minus, std::size_t from, std::size_t to, std::size_t p,
                   SmaFlags& flags) {
    // Only the words covering the to - from rows are cleared. For 130 rows that is (130+63)/64 = 3
    // words.
    const std::size_t words = (to - from + 63) / 64;
    for (std::size_t k = 0; k < words; ++k) flags.bits[k] = 0;
    flags.any = false;
    const bool packed = simd_level() != SimdLevel::Scalar;
    // With no `minus`, the rows are the raw values. Otherwise each row is x[j] - minus[j].
    if (minus == nullptr)
        return packed ? flag_rows_avx2<false>(x, nullptr, from, to, p, flags)
                      : flag_rows_base<false>(x, nullptr, from, to, p, flags);
    return packed ? flag_rows_avx2<true>(x, minus, from, to, p, flags) : flag_rows_base<true>(x, minus, from, to, p, flags);
}

double sma_resum(const SmaState& s) {
    // Starting from -0.0 keeps a ring of negative zeros summing to -0.0, since 0.0 + -0.0 would
    // give +0.0. Summation starts at head, the oldest slot, so the order is oldest to newest.
    double acc = -0.0;
    for (std::uint64_t i = s.head; i < s.period; ++i) acc += s.ring[i];
    for (std::uint64_t i = 0; i < s.head; ++i) acc += s.ring[i];
    return acc;
}

namespace detail {

void sma_fill(SmaState& s, double x) {
    s.ring[s.head] = x;
    // Adds x on the left, the same operand order the other sum updates use.
    s.sum = x + s.sum;
    s.filled += 1;
    s.head += 1;
    if (s.head == s.period) s.head = 0;
    s.since_resum += 1;
    // Every 16 * period fills the sum is rebuilt from the ring to drop accumulated rounding. With
    // period 3, that happens after 48 calls.
    if (s.since_resum >= 16 * s.period) {
        s.sum = sma_resum(s);
        s.since_resum = 0;
    }
}

double sma_full_rare(SmaState& s, double sum, double gone, double x, std::size_t newest) {
    sum = sma_guard_ring(sum, gone, x, s.ring.data(), s.period, newest);
    // Only checks the counter; since_resum is not advanced here.
    if (s.since_resum >= 16 * s.period) {
        sum = sma_resum(s);
        s.since_resum = 0;
    }
    return sum;
}

double sma_kept_sum(double gone, double sum, const double* a, std::size_t na, const double* b, std::size_t nb) {
    // A finite sum is kept unless `gone` exceeds DWARF_RATIO times every value still in the
    // window, with a NaN counting as not exceeded. Only when the leaving value dwarfed them all,
    // or the sum is not finite, is the sum rebuilt.
    if (std::isfinite(sum)) {
        // Newest first: where a small value arrives in an ordinary window
        // (a zero among prices), the one before it ends the reading.
        for (std::size_t k = nb; k-- > 0;)
            if (!(gone > DWARF_RATIO * std::fabs(b[k]))) return sum;
        for (std::size_t k = na; k-- > 0;)
            if (!(gone > DWARF_RATIO * std::fabs(a[k]))) return sum;
    }
    // Rebuilds oldest to newest, a before b, from the values alone, so nothing of `gone` survives
    // in the result.
    double acc = 0.0;
    for (std::size_t k = 0; k < na; ++k) acc = a[k] + acc;
    for (std::size_t k = 0; k < nb; ++k) acc = b[k] + acc;
    return acc;
}

}  // namespace detail

namespace {

// The input column as the fresh route's source.
struct SmaColumn {
    // Adapts the plain input array to the interface sma_fresh_rows reads. Sums come from the
    // values directly, not from the quads.
    static constexpr bool SUMS_FROM_QUADS = false;
    const double* x;
    double at(std::size_t j) const { return x[j]; }
    // Copies sizeof(SmaQuad) bytes starting at x[j], unaligned.
    void quad(std::size_t j, SmaQuad& q) const { __builtin_memcpy(&q, x + j, sizeof q); }
    void widen(std::size_t j, __m128d& lo, __m128d& hi) const {
        const __m128d a0 = _mm_loadu_pd(x + j), a1 = _mm_loadu_pd(x + j + 2);
        // Widens lo/hi by the four values x[j..j+4), folded pairwise into both lanes.
        lo = _mm_min_pd(_mm_min_pd(a0, a1), lo);
        hi = _mm_max_pd(_mm_max_pd(a0, a1), hi);
    }
    bool flag_rows(std::size_t from, std::size_t to, std::size_t p, SmaFlags& f) const {
        return sma_flag_rows(x, nullptr, from, to, p, f);
    }
};

void sma_fresh_route(SmaState& s, std::span<const double> in, std::span<double> out) {
    std::size_t done = 0;
    // sma_fresh_rows reports how many rows it produced. Any rows it leaves go one by one through
    // sma_update, continuing from the state it left.
    run_route([&] { done = detail::sma_fresh_rows(s, SmaColumn{in.data()}, in.size(), out.data()); });
    if (done < in.size()) default_batch(s, in.subspan(done), out.subspan(done), sma_update);
}

}  // namespace

void sma_batch(SmaState& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
    // An empty batch leaves the state untouched.
    if (in.empty()) return;
    if (s.is_fresh()) {
        sma_fresh_route(s, in, out);
        return;
    }
    default_batch(s, in, out, sma_update);
}

void sma_batch_fast(SmaState& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
    const std::size_t n = in.size();
    const std::size_t p = s.period;
    MagnitudeRange range;
    MagnitudeBlocks blocks;
    // The fast kernel needs at least one full window, a fresh state and input that fast_eligible
    // accepts. Otherwise the ordinary batch, which handles every case, runs instead.
    if (!(n >= p && s.is_fresh() && fast_eligible(in, range, blocks))) {
        sma_batch(s, in, out);
        return;
    }
    fill_warmup_rows(out, p);
    if (p == 1) {
        // The mean of one value is that value: no sum is carried from row to
        // row, so nothing a huge value leaves behind reaches the next rows.
        std::copy(in.begin(), in.end(), out.begin());
    } else {
        // dominant_evictions lists the rows where a lap restarts with a freshly summed window, so
        // a dominant value's rounding stops at that point.
        const std::vector<std::size_t> restarts = dominant_evictions(in.data(), n, p, range, blocks);
        kernel_by_level(detail::sma_kernel_scalar, detail::sma_kernel_avx2, in.data(), n, p, out.data(),
                        std::span<const std::size_t>(restarts));
    }
    // Rebuild the stream state from the tail of the input.
    for (std::size_t i = n - p; i < n; ++i) s.ring[i % p] = in[i];
    s.head = n % p;
    s.filled = p;
    // The sum is rebuilt from the ring instead of taken from the kernel, so the stream resumes
    // with an exact window sum.
    s.sum = sma_resum(s);
    s.since_resum = 0;
}

namespace detail {

// Eight interleaved lane sums, the next four into lanes 0-3 when p mod 8 >= 4,
// lanes folded pairwise, then the rest one by one.
double sma_window_sum(const double* w, std::size_t p) {
    double lane[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    const std::size_t full8 = p / 8 * 8;
    // Value k goes to lane k % 8, which fixes the rounding order independently of the SIMD level.
    for (std::size_t k = 0; k < full8; ++k) lane[k % 8] += w[k];
    std::size_t k = full8;
    // For p = 13: w[0..8) fill one value per lane, 13 % 8 = 5 >= 4 so w[8..12) join lanes 0 to 3,
    // and w[12] is added after the fold.
    if (p % 8 >= 4) {
        for (std::size_t j = 0; j < 4; ++j) lane[j] += w[k + j];
        k += 4;
    }
    const double s = ((lane[0] + lane[1]) + (lane[2] + lane[3])) + ((lane[4] + lane[5]) + (lane[6] + lane[7]));
    double acc = s;
    for (; k < p; ++k) acc += w[k];
    return acc;
}

namespace {

// The kernel; with Watch, as the AVX2 one, whether a lap's values (those
// leaving it included) may hold a row whose value leaving exceeds
// DWARF_RATIO times the one arriving.
template <bool Watch>
bool kernel_scalar(const double* x, std::size_t n, std::size_t p, double* out,
                   std::span<const std::size_t> restarts) {
    // Each mean is S times the reciprocal of p instead of a division.
    const double r = 1.0 / static_cast<double>(p);
    bool seen = false;
    sma_laps(n, p, restarts, [&](std::size_t t0, std::size_t end) {
        // Every lap starts from an exactly summed window ending at t0, so error carried in S never
        // crosses a restart.
        double S = sma_window_sum(x + t0 + 1 - p, p);
        out[t0] = S * r;
        double lo = HUGE_VAL, hi = -HUGE_VAL;
        const auto watch = [&](std::size_t k) __attribute__((always_inline)) {
            if constexpr (Watch) {
                lo = x[k] < lo ? x[k] : lo;
                hi = x[k] > hi ? x[k] : hi;
            }
        };
        if constexpr (Watch)
            for (std::size_t k = t0 + 1 - p; k <= t0; ++k) watch(k);
        std::size_t t = t0 + 1;
        for (; t + 4 <= end; t += 4) {
            watch(t);
            watch(t + 1);
            watch(t + 2);
            watch(t + 3);
            const double d0 = x[t] - x[t - p], d1 = x[t + 1] - x[t + 1 - p];
            const double d2 = x[t + 2] - x[t + 2 - p], d3 = x[t + 3] - x[t + 3 - p];
            // Prefix sums of the four differences, with P3 paired as a tree. S moves by P3 once
            // per block, not by four dependent additions.
            const double P0 = d0, P1 = d0 + d1, P2 = d0 + (d1 + d2), P3 = (d0 + d1) + (d2 + d3);
            out[t] = (S + P0) * r;
            out[t + 1] = (S + P1) * r;
            out[t + 2] = (S + P2) * r;
            out[t + 3] = (S + P3) * r;
            S = S + P3;
        }
        for (; t < end; ++t) {
            watch(t);
            S = S + (x[t] - x[t - p]);
            out[t] = S * r;
        }
        // One lap whose values are not in a quiet range is enough to report.
        if constexpr (Watch) seen = seen || !sma_quiet_range(lo, hi);
    });
    return seen;
}

}  // namespace

void sma_kernel_scalar(const double* x, std::size_t n, std::size_t p, double* out,
                       std::span<const std::size_t> restarts) {
    kernel_scalar<false>(x, n, p, out, restarts);
}

bool sma_kernel_scalar_watching(const double* x, std::size_t n, std::size_t p, double* out) {
    // An empty restart list leaves the laps to sma_laps alone.
    return kernel_scalar<true>(x, n, p, out, {});
}

}  // namespace detail

}  // namespace qx
