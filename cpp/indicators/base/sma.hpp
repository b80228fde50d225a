// Simple moving average: the ring window with a running sum that many
// indicators embed.
#pragma once
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/core_error.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/running_sum.hpp"

namespace qx {

struct SmaState {
    std::vector<double> ring;   // period slots, zero-filled
    std::uint64_t ring_len = 0;
    std::uint64_t period = 0;
    std::uint64_t head = 0;     // next write; the oldest slot once full
    std::uint64_t filled = 0;
    double sum = 0.0;
    std::uint64_t since_resum = 0;

    bool is_fresh() const { return filled == 0 && since_resum == 0; }
    bool is_ready() const { return filled == period; }
    std::uint64_t warmup_period() const { return period; }
    std::optional<double> value() const {
        if (filled != period) return std::nullopt;
        return sum / static_cast<double>(period);
    }
    void reset() {
        head = 0;
        filled = 0;
        sum = 0.0;
        since_resum = 0;
    }
};

Result<SmaState> sma_state_new(std::uint64_t period);
// Exact batch: bit for bit the per-element step.
void sma_batch(SmaState& s, std::span<const double> in, std::span<double> out);
// Vector batch on eligible input; otherwise sma_batch.
void sma_batch_fast(SmaState& s, std::span<const double> in, std::span<double> out);

// The exact re-summation of a full ring from -0.0, oldest to newest.
double sma_resum(const SmaState& s);

// The running sum after a huge value. The sum is re-summed on the rhythm
// (every 16 periods), which bounds the drift of ordinary input; a value that
// dwarfs the window would leave its rounding residue in the sum until then
// (a print of 1.7e15 among prices of 100 leaves about 0.2 in it). So each push
// into a full window also asks the guard of core/running_sum.hpp: one compare
// (needs_guard: the value leaving against the one arriving, the sum's
// finiteness folded in), and only when it passes the window is read, out of
// line, and the sum taken again from +0.0, oldest first (what a fresh average
// fed the window holds), when the value leaving exceeds DWARF_RATIO times
// every value kept or the sum is not finite. The rhythm's count is left as it
// is: ordinary input never meets the rule, so it keeps every bit and its
// re-summations fall where they always did. Every route that carries the sum
// makes the same test at the same rows.
namespace detail {
// The rule and the re-summation out of line, over the window a[0 .. na) then
// b[0 .. nb), oldest first, which the value of magnitude `gone` has just left:
// the sum again, or `sum` as it is when the rule does not hold.
[[gnu::noinline, gnu::cold]] double sma_kept_sum(double gone, double sum, const double* a, std::size_t na,
                                                 const double* b, std::size_t nb);

// The same over values from..from + p of a route's source (src.at(j)).
template <class Src>
[[gnu::noinline, gnu::cold]] double sma_kept_sum_of(double gone, double sum, Src src, std::size_t from,
                                                    std::size_t p) {
    if (std::isfinite(sum)) {
        for (std::size_t k = from + p; k-- > from;)
            if (!(gone > DWARF_RATIO * std::fabs(src.at(k)))) return sum;
    }
    double acc = 0.0;
    for (std::size_t k = from; k < from + p; ++k) acc = src.at(k) + acc;
    return acc;
}
}  // namespace detail

// The guard after `sum` = x + (sum - gone) over a full window held in a ring
// of p slots whose newest value (x) sits in slot `newest`.
[[gnu::always_inline]] inline double sma_guard_ring(double sum, double gone, double x, const double* ring,
                                                    std::size_t p, std::size_t newest) {
    if (needs_guard(std::fabs(gone), std::fabs(x), sum)) [[unlikely]]
        return detail::sma_kept_sum(std::fabs(gone), sum, ring + newest + 1, p - 1 - newest, ring, newest + 1);
    return sum;
}

// The same over a window held in order, w[0 .. p) (a route reading its input).
[[gnu::always_inline]] inline double sma_guard_run(double sum, double gone, double x, const double* w,
                                                   std::size_t p) {
    if (needs_guard(std::fabs(gone), std::fabs(x), sum)) [[unlikely]]
        return detail::sma_kept_sum(std::fabs(gone), sum, w, p, nullptr, 0);
    return sum;
}

// Whether no push whose values leaving and arriving all lie in x[0 .. n) (or
// are means of such values) can pass the guard's test, nor make a window sum
// overflow: every value finite and of one sign, the largest magnitude within
// DWARF_RATIO of the smallest. Prices are; a route tests this for a block of
// rows and then carries its sums through them without the per-row test. One
// packed pass.
bool sma_quiet_values(const double* x, std::size_t n);

// The rule sma_quiet_values applies to a range of values (or of magnitudes)
// already found: least and largest of one sign, within DWARF_RATIO of each
// other and within FAST_ABS_LIMIT. False where either is NaN.
[[gnu::always_inline]] inline bool sma_quiet_range(double least, double most) {
    return (least > 0.0 && most <= DWARF_RATIO * least && most <= FAST_ABS_LIMIT) ||
           (most < 0.0 && -least <= DWARF_RATIO * -most && -least <= FAST_ABS_LIMIT);
}

// The test of needs_guard for two sums carried side by side in one register
// (the values leaving in `gone`, those arriving in `arrived`): a mask of the
// lanes whose test passes, for a route that then takes those sums through
// the scalar guard.
[[gnu::always_inline]] inline int sma_needs_guard2(__m128d gone, __m128d arrived, __m128d sums) {
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d left = _mm_add_pd(_mm_andnot_pd(sign, gone), _mm_sub_pd(sums, sums));
    const __m128d bound = _mm_mul_pd(_mm_set1_pd(DWARF_RATIO), _mm_andnot_pd(sign, arrived));
    return _mm_movemask_pd(_mm_cmpnle_pd(left, bound));
}

namespace detail {
// The step's state while the window fills, out of line: a stream meets it
// only for its first `period` values. It gives no optional back, so that the
// step's result is made in registers on both arms.
[[gnu::noinline]] void sma_fill(SmaState& s, double x);
// The full window's rare work, out of line and in the step's order: the
// guard over the ring whose newest value (x, of slot `newest`) has just
// replaced `gone`, then the rhythm's re-summation when it falls due (the
// count already advanced). Gives the sum.
[[gnu::noinline, gnu::cold]] double sma_full_rare(SmaState& s, double sum, double gone, double x,
                                                  std::size_t newest);
}  // namespace detail

// The full window is the steady state: the step keeps only its arm inline,
// straight after the entry. Every field is written before the one test that
// sends the rare work (the guard's, the rhythm's) out of line, so that
// nothing but the sum is live across that call and the hot path saves no
// register for it. The period (at most MAX_PERIOD) is converted as a signed
// count, which gives the same double without the unsigned conversion's test.
inline std::optional<double> sma_update(SmaState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    const std::uint64_t p = s.period;
    if (s.filled != p) [[unlikely]] {
        detail::sma_fill(s, x);
        if (s.filled != s.period) return std::nullopt;
        return s.sum / static_cast<double>(static_cast<std::int64_t>(s.period));
    }
    double* const ring = s.ring.data();
    const std::uint64_t h = s.head;
    const double old = ring[h];
    ring[h] = x;
    double sum = x + (s.sum - old);
    s.head = h + 1 == p ? 0 : h + 1;
    const std::uint64_t since = s.since_resum + 1;
    s.since_resum = since;
    if (needs_guard(std::fabs(old), std::fabs(x), sum) || since >= 16 * p) [[unlikely]]
        sum = detail::sma_full_rare(s, sum, old, x, h);
    s.sum = sum;
    return sum / static_cast<double>(static_cast<std::int64_t>(s.period));
}

// A full ring's place, count and sum, for a route that carries an embedded
// average through its rows in locals of its own and writes them back (TII's
// batch).
struct SmaFullCursor {
    double* ring;
    std::uint64_t period;
    std::uint64_t head;
    std::uint64_t since;
    double sum;
};
// Only on a full window.
inline SmaFullCursor sma_full_cursor(SmaState& s) {
    if (s.filled != s.period || s.period == 0) internal_error("the average's window is not full");
    return {s.ring.data(), s.period, s.head, s.since_resum, s.sum};
}

// The rows of a block at which the guard's test can pass, found in one packed
// pass before the block's rows run, so that they run without it. The values
// are v(j) = x[j], or x[j] - minus[j] (a difference of two columns, formed as
// the route forms it) when `minus` is given. A row j of [from, to) with
// j >= p whose value p rows back exceeds DWARF_RATIO times its own (or either
// is NaN) gets bit j - from of `bits`, and `any` tells whether one did. The
// pass is false when a value of the rows [from, to) is not finite or beyond
// FAST_ABS_LIMIT: values within it keep every running sum of them finite
// (adding one cannot round a finite sum to an infinity), so the test's
// finiteness half never holds, and a row whose flag is clear needs no test.
struct SmaFlags {
    std::uint64_t bits[FINITE_BLOCK / 64];
    bool any;

    // The first flagged row of [k, end) (relative to the block), or end.
    [[gnu::always_inline]] std::size_t next(std::size_t k, std::size_t end) const {
        while (k < end) {
            const std::uint64_t w = bits[k / 64] >> (k % 64);
            if (w != 0) {
                const std::size_t f = k + static_cast<std::size_t>(__builtin_ctzll(w));
                return f < end ? f : end;
            }
            k = (k | 63) + 1;
        }
        return end;
    }
};
bool sma_flag_rows(const double* x, const double* minus, std::size_t from, std::size_t to, std::size_t p,
                   SmaFlags& flags);

// Four values of a route's source side by side: a generic vector, so that a
// route built for AVX2 tests four rows in one register and the baseline
// build in two.
using SmaQuad = double __attribute__((vector_size(32)));
using SmaQuadMask = std::int64_t __attribute__((vector_size(32)));

namespace detail {

// From a fresh state over finite input: the same sums in the same order as the
// step, without its per-element branches. From a fresh state the ring slot a
// value leaves holds the input `period` places back, so the route reads it
// there (from the source again) and the ring is written once, when the route
// stops. The input is taken block by block, and the route stops at the first
// block whose carried sum went non-finite, or in which a row taken one by one
// met a NaN, an infinity or a value beyond FAST_ABS_LIMIT (leaving the sum and
// the count as they were at its start); the caller takes the rows from there
// on through the step. While the sum stays finite the guard's test is only
// its other half (the value leaving against DWARF_RATIO times one kept), and
// a sum gone non-finite stays so to the stretch's end (no row of these runs
// re-sums it but the guard, which notes it), where it is looked at.
//
// Past the warm-up, a block takes one of three ways:
// - Quiet. A block whose values arriving, and the values leaving before it,
//   all lie on one side of zero within DWARF_RATIO of each other (a price's,
//   a volume's) cannot meet the test at any row. It runs without the test,
//   its range kept beside the sums (two values a lane, packed, off their
//   chain) and looked at every few hundred rows and at its end. A block that
//   does not stand is taken again from its start the checked way; after one,
//   the next few blocks go straight there (1, 2, 4 .. 32 blocks while they
//   keep failing), as a series that crosses zero (a rate, a body) would.
// - Checked, period 8 or more. Eight rows at a time: every one of their
//   windows keeps value j, so none of the eight values leaving can dwarf its
//   window while none exceeds DWARF_RATIO times that one value (one packed
//   compare, off the sums' chain). The sums take their values from the lanes
//   of the quads read for it.
// - Checked, shorter periods. Four rows at a time, the four values leaving
//   against DWARF_RATIO times those arriving, those arriving against
//   FAST_ABS_LIMIT.
// Rows whose test fails leave the loop and run one by one, each flagged row
// through the guard (reading the window when the value leaving may dwarf it).
// The block of the warm-up first marks its flagged rows in one pass
// (sma_flag_rows), which also gives its verdict before any row of it runs.
//
// The source gives value j as src.at(j) and values j .. j + 3 as
// src.quad(j, q) (the same j always gives the same doubles), folds values
// j .. j + 3 into a range of two lanes with src.widen(j, lo, hi) (the quads
// of a source whose sums come from them are folded whole instead), and
// src.flag_rows(from, to, p, flags) runs sma_flag_rows over its values.
// Src::SUMS_FROM_QUADS tells the four-row ways to take the rows' values from
// the lanes of the quads they read: a source whose values are formed (a
// difference of two columns) forms each once that way, while a column's rows
// read theirs from memory again, a load costing less than a lane taken out of
// a register there.
template <class Src>
[[gnu::always_inline]] inline std::size_t sma_fresh_rows(SmaState& s, const Src& src, std::size_t n, double* o) {
    const std::size_t p = s.period;
    const std::size_t lap16 = 16 * p;
    const double pd = static_cast<double>(p);
    const __m128d pv = _mm_set1_pd(pd);
    double sum = s.sum;
    std::size_t since = 0;  // accepted updates since the last re-summation
    SmaFlags flags;
    bool wild = false;  // a one-by-one row met a NaN or a value beyond FAST_ABS_LIMIT, or the sum went non-finite

    // Four rows of a full window from j without the test, their divisions two
    // by two as packed divisions (each lane rounds as the scalar division does).
    const auto four = [&](std::size_t j) __attribute__((always_inline)) {
        const double t0 = (sum - src.at(j - p)) + src.at(j);
        const double t1 = (t0 - src.at(j + 1 - p)) + src.at(j + 1);
        const double t2 = (t1 - src.at(j + 2 - p)) + src.at(j + 2);
        sum = (t2 - src.at(j + 3 - p)) + src.at(j + 3);
        _mm_storeu_pd(o + j, _mm_div_pd(_mm_set_pd(t1, t0), pv));
        _mm_storeu_pd(o + j + 2, _mm_div_pd(_mm_set_pd(sum, t2), pv));
    };
    // The same from the four values arriving and the four leaving, as read for the test.
    const auto four_of = [&](std::size_t j, const SmaQuad& a, const SmaQuad& g) __attribute__((always_inline)) {
        const double t0 = (sum - g[0]) + a[0];
        const double t1 = (t0 - g[1]) + a[1];
        const double t2 = (t1 - g[2]) + a[2];
        sum = (t2 - g[3]) + a[3];
        _mm_storeu_pd(o + j, _mm_div_pd(_mm_set_pd(t1, t0), pv));
        _mm_storeu_pd(o + j + 2, _mm_div_pd(_mm_set_pd(sum, t2), pv));
    };
    // Rows [j, f) of a full window without the test.
    const auto plain = [&](std::size_t j, std::size_t f) __attribute__((always_inline)) {
        for (; j + 4 <= f; j += 4) four(j);
        if (j + 2 <= f) {
            const double t0 = (sum - src.at(j - p)) + src.at(j);
            sum = (t0 - src.at(j + 1 - p)) + src.at(j + 1);
            _mm_storeu_pd(o + j, _mm_div_pd(_mm_set_pd(sum, t0), pv));
            j += 2;
        }
        if (j < f) {
            sum = (sum - src.at(j - p)) + src.at(j);
            o[j] = sum / pd;
        }
    };
    // A flagged row j: the step's sum with its guard (its test holds there).
    const auto guarded = [&](std::size_t j) __attribute__((always_inline)) {
        const double gone = src.at(j - p), x = src.at(j);
        const double carried = (sum - gone) + x;
        wild |= !(carried - carried == 0.0);
        sum = sma_kept_sum_of(std::fabs(gone), carried, src, j + 1 - p, p);
        o[j] = sum / pd;
    };
    // Rows [j, f) one by one, each with the test, noting a value that fails
    // the block.
    const auto one_by_one = [&](std::size_t j, std::size_t f) __attribute__((always_inline)) {
        for (; j < f; ++j) {
            const double gone = src.at(j - p), x = src.at(j);
            wild |= !(std::fabs(x) <= FAST_ABS_LIMIT);
            if (!(std::fabs(gone) <= DWARF_RATIO * std::fabs(x))) {
                guarded(j);
            } else {
                sum = (sum - gone) + x;
                o[j] = sum / pd;
            }
        }
    };
    // Rows [j, f) of a full window, the test made four rows at a time.
    const auto checked = [&](std::size_t j, std::size_t f) __attribute__((always_inline)) {
        const SmaQuadMask sign_off = {INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX};
        const auto magnitudes = [&](const SmaQuad& q) __attribute__((always_inline)) {
            return reinterpret_cast<SmaQuad>(reinterpret_cast<SmaQuadMask>(q) & sign_off);
        };
        // All four lanes of a compare true, in two halves for the baseline build.
        const auto all_pass = [](const SmaQuadMask& pass) __attribute__((always_inline)) {
            const __m128d lo = reinterpret_cast<__m128d>(__builtin_shufflevector(pass, pass, 0, 1));
            const __m128d hi = reinterpret_cast<__m128d>(__builtin_shufflevector(pass, pass, 2, 3));
            return _mm_movemask_pd(_mm_and_pd(lo, hi)) == 3;
        };
        if (p >= 8) {
            // Eight rows whose windows all keep value j: no value leaving
            // them can dwarf every value kept while none exceeds DWARF_RATIO
            // times that one. A sum that went non-finite (a value far beyond
            // the limit, an infinity, a NaN) stays so to the stretch's end.
            for (; j + 8 <= f; j += 8) {
                SmaQuad a0, a1, g0, g1;
                src.quad(j - p, g0);
                src.quad(j + 4 - p, g1);
                src.quad(j, a0);
                src.quad(j + 4, a1);
                const double kept = a0[0];
                const SmaQuad ga = magnitudes(g0), gb = magnitudes(g1);
                const SmaQuad top = ga > gb ? ga : gb;
                if (!all_pass(top <= DWARF_RATIO * std::fabs(kept))) [[unlikely]] {
                    one_by_one(j, j + 8);
                } else {
                    // The sums take their values from the quads' lanes here
                    // whatever the source (measured faster on a column too).
                    four_of(j, a0, g0);
                    four_of(j + 4, a1, g1);
                }
            }
            one_by_one(j, f);
            wild |= !(sum - sum == 0.0);
            return;
        }
        for (; j + 4 <= f; j += 4) {
            SmaQuad arrived, gone;
            src.quad(j, arrived);
            src.quad(j - p, gone);
            const SmaQuad a = magnitudes(arrived), g = magnitudes(gone);
            if (!all_pass((g <= DWARF_RATIO * a) & (a <= FAST_ABS_LIMIT))) [[unlikely]]
                one_by_one(j, j + 4);
            else if constexpr (Src::SUMS_FROM_QUADS)
                four_of(j, arrived, gone);
            else
                four(j);
        }
        one_by_one(j, f);
    };
    // Rows [i, e) of full laps, each stretch between two re-summations as
    // one call of stretch(j, end): a re-summation falls only at the end of
    // the sixteenth full lap, when since reaches 16 * p.
    const auto laps = [&](std::size_t i, std::size_t e, auto&& stretch) __attribute__((always_inline)) {
        while (i < e) {
            const std::size_t to_resum = lap16 - since;
            const std::size_t end = (e - i) < to_resum ? e : i + to_resum;
            stretch(i, end);
            since += end - i;
            i = end;
            if (since >= lap16) {
                // The last full lap leaves the write position at slot 0: the
                // ring holds values i - p .. i from the oldest to the newest.
                double acc = -0.0;
                for (std::size_t k = i - p; k < i; ++k) acc += src.at(k);
                sum = acc;
                since = 0;
                o[i - 1] = sum / pd;
            }
        }
    };

    // The quiet route's range: two lanes of least and largest values
    // arriving in the block (SSE min and max keep the old lane where a value
    // is NaN; the sum's check catches those), `lead` the range of the values
    // leaving before the block.
    __m128d qlo, qhi;
    double lead_lo = 0.0, lead_hi = 0.0;
    bool have_lead = false, quiet_failed = false;
    // The block's own range so far (its two lanes folded), and whether it
    // with the lead's stays quiet.
    const auto block_range = [&](double& lo, double& hi) __attribute__((always_inline)) {
        lo = _mm_cvtsd_f64(_mm_min_pd(qlo, _mm_unpackhi_pd(qlo, qlo)));
        hi = _mm_cvtsd_f64(_mm_max_pd(qhi, _mm_unpackhi_pd(qhi, qhi)));
    };
    const auto still_quiet = [&]() __attribute__((always_inline)) {
        double lo, hi;
        block_range(lo, hi);
        return sma_quiet_range(lo < lead_lo ? lo : lead_lo, hi > lead_hi ? hi : lead_hi);
    };
    // Rows [j, f) of a full window, quiet.
    const auto quiet = [&](std::size_t j, std::size_t f) __attribute__((always_inline)) {
        if (quiet_failed) return;
        while (j + 4 <= f) {
            const std::size_t stop = f - j >= 260 ? j + 256 : f;
            for (; j + 4 <= stop; j += 4) {
                if constexpr (Src::SUMS_FROM_QUADS) {
                    SmaQuad arrived, gone;
                    src.quad(j, arrived);
                    src.quad(j - p, gone);
                    const __m128d a0 = reinterpret_cast<__m128d>(__builtin_shufflevector(arrived, arrived, 0, 1));
                    const __m128d a1 = reinterpret_cast<__m128d>(__builtin_shufflevector(arrived, arrived, 2, 3));
                    qlo = _mm_min_pd(_mm_min_pd(a0, a1), qlo);
                    qhi = _mm_max_pd(_mm_max_pd(a0, a1), qhi);
                    four_of(j, arrived, gone);
                } else {
                    src.widen(j, qlo, qhi);
                    four(j);
                }
            }
            if (!still_quiet()) [[unlikely]] {
                quiet_failed = true;
                return;
            }
        }
        for (; j < f; ++j) {
            const double x = src.at(j);
            const __m128d xv = _mm_set1_pd(x);
            qlo = _mm_min_pd(xv, qlo);
            qhi = _mm_max_pd(xv, qhi);
            sum = (sum - src.at(j - p)) + x;
            o[j] = sum / pd;
        }
        if (!(sum - sum == 0.0)) quiet_failed = true;
    };
    std::size_t skip = 0, backoff = 1;

    std::size_t done = 0;
    while (done < n) {
        const std::size_t e = n - done > FINITE_BLOCK ? done + FINITE_BLOCK : n;
        if (done >= p) {
            const double sum0 = sum;
            const std::size_t since0 = since;
            if (skip == 0 && p <= FINITE_BLOCK) {
                if (!have_lead) {
                    lead_lo = src.at(done - p);
                    lead_hi = lead_lo;
                    for (std::size_t k = done - p; k < done; ++k) {
                        const double x = src.at(k);
                        lead_lo = x < lead_lo ? x : lead_lo;
                        lead_hi = x > lead_hi ? x : lead_hi;
                    }
                }
                qlo = _mm_set1_pd(__builtin_inf());
                qhi = _mm_set1_pd(-__builtin_inf());
                quiet_failed = false;
                laps(done, e, quiet);
                if (!quiet_failed && still_quiet()) {
                    // The next block's values leaving are this block's last
                    // p (a block before the last is FINITE_BLOCK rows long).
                    block_range(lead_lo, lead_hi);
                    have_lead = true;
                    backoff = 1;
                    done = e;
                    continue;
                }
                sum = sum0;
                since = since0;
                have_lead = false;
                skip = backoff;
                backoff = backoff < 32 ? 2 * backoff : 32;
            } else if (skip != 0) {
                --skip;
            }
            wild = false;
            laps(done, e, checked);
            if (wild) {
                sum = sum0;
                since = since0;
                break;
            }
            done = e;
            continue;
        }
        if (!src.flag_rows(done, e, p, flags)) break;
        std::size_t i = done;
        // Lap 0: warm-up; one lap is shorter than 16 * p, so no re-summation.
        for (; i < e && i < p; ++i) {
            sum = src.at(i) + sum;
            o[i] = NO_VALUE;
        }
        since = i;
        if (i == p) o[p - 1] = sum / pd;
        laps(i, e, [&](std::size_t j, std::size_t end) __attribute__((always_inline)) {
            for (;;) {
                const std::size_t f = done + flags.next(j - done, end - done);
                plain(j, f);
                if (f == end) break;
                guarded(f);
                j = f + 1;
            }
        });
        done = e;
    }
    const std::size_t warm = done < p ? done : p;
    for (std::size_t k = done - warm; k < done; ++k) s.ring[k % p] = src.at(k);
    s.filled = warm;
    s.sum = sum;
    s.head = done % p;
    s.since_resum = since;
    return done;
}

// The kernels' laps: lap(t0, end) starts from an exact window sum at row t0
// and carries it over the rows after it, up to `end` (excluded). A lap starts at row period - 1,
// 16 * period rows after the start of the one before, and at every row of
// `restarts` (ascending; dominant_evictions), where a value leaving dwarfs the
// window and would leave its residue in the carried sum.
template <class Lap>
[[gnu::always_inline]] inline void sma_laps(std::size_t n, std::size_t p, std::span<const std::size_t> restarts,
                                            Lap lap) {
    const std::size_t every = 16 * p;
    std::size_t next = 0;
    for (std::size_t t0 = p - 1; t0 < n;) {
        while (next < restarts.size() && restarts[next] <= t0) ++next;
        std::size_t end = t0 + every < n ? t0 + every : n;
        if (next < restarts.size() && restarts[next] < end) end = restarts[next];
        lap(t0, end);
        t0 = end;
    }
}

// Kernel body shared by the scalar and AVX2 levels: writes outputs period-1 .. n-1.
void sma_kernel_scalar(const double* x, std::size_t n, std::size_t period, double* out,
                       std::span<const std::size_t> restarts);
void sma_kernel_avx2(const double* x, std::size_t n, std::size_t period, double* out,
                     std::span<const std::size_t> restarts);
// The kernel without restarts, telling besides whether a row t >= period
// may have met |x[t - period]| > DWARF_RATIO * |x[t]| (where
// dominant_evictions would look at the window): false when each lap's
// values, those leaving it included, lie on one side of zero within the
// ratio of one another (sma_quiet_range), their range kept beside the sums.
// Where it is false, no row would restart, and the rows are those the kernel
// gives with its restarts: a caller that would otherwise read its input once
// more to find them (TRIMA's second window) does not.
bool sma_kernel_scalar_watching(const double* x, std::size_t n, std::size_t period, double* out);
bool sma_kernel_avx2_watching(const double* x, std::size_t n, std::size_t period, double* out);
}  // namespace detail

}  // namespace qx
