#include "indicators/moving_averages/trima.hpp"

#include <emmintrin.h>

#include <cmath>
#include <new>
#include <type_traits>
#include <vector>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"
#include "core/scratch.hpp"
#include "core/simd.hpp"

namespace qx {

Result<TrimaState> trima_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    const std::uint64_t first = period - period / 2;
    const std::uint64_t second = checked_add(period / 2, 1);
    auto a = sma_state_new(first);
    if (!a) return a.error();
    auto b = sma_state_new(second);
    if (!b) return b.error();
    return TrimaState{std::move(a).value(), std::move(b).value(), period};
}

namespace {

// The step feeds the second window exactly the finite values of the first, in
// order, and nothing else touches either window. So the first window runs as
// one batch over the input, the second as one batch over the finite values it
// gave, and the second's outputs go back to the rows they came from: the same
// calls of the same step in the same order, each window taking its own
// shortcut where it applies.
void trima_two_passes(TrimaState& s, std::span<const double> in, std::span<double> out) {
    const std::size_t n = in.size();
    if (n == 0) return;
    ScratchBorrow scratch(n);
    double* mid = scratch.data();
    sma_batch(s.first_sma, in, {mid, n});
    std::size_t j0 = 0;
    while (j0 < n && !is_finite(mid[j0])) ++j0;
    for (std::size_t i = 0; i < j0; ++i) out[i] = NO_VALUE;
    if (j0 == n) return;
    const std::span<const double> fed{mid + j0, n - j0};
    if (all_finite(fed)) {
        // The usual case: from its first value on, the first window gives one on every row.
        sma_batch(s.second_sma, fed, out.subspan(j0));
        return;
    }
    // The finite values packed together let the second window take its own
    // shortcut. The first window has run by now, so the room for them is
    // taken or gone without: the second window then takes the values where
    // they stand, refusing the others as its step does, with the same rows.
    std::vector<double> packed, second;
    try {
        packed.reserve(fed.size());
        second.reserve(fed.size());
    } catch (const std::bad_alloc&) {
        sma_batch(s.second_sma, fed, out.subspan(j0));
        return;
    }
    for (double a : fed)
        if (is_finite(a)) packed.push_back(a);
    second.resize(packed.size());
    sma_batch(s.second_sma, packed, second);
    std::size_t k = 0;
    for (std::size_t i = j0; i < n; ++i) out[i] = is_finite(mid[i]) ? second[k++] : NO_VALUE;
}

// Both windows in one pass from a fresh state, their sums, counters and the
// second ring in locals: the two running sums are independent chains, so one
// loop overlaps them where two passes run them one after the other and store
// and reload every average in between. The same operations as the two steps,
// in the same order, with both re-summation rhythms (each window counts its
// own accepted values). While every input is finite, the first window's slot
// that a value leaves holds the input `p` rows back, so it is read there and
// that ring is written once at the end.
//
// A block of rows that holds warm-up rows of either window is scanned for NaN
// and infinities before it is computed, and the route ends before the first
// block that holds one. Past the warm-up the input is read once: a NaN or an
// infinity makes the first window's average non-finite on its own row (a
// non-finite value plus a finite sum is not finite, and an earlier non-finite
// sum would have shown on an earlier row), so the first row whose average is
// not finite is the first with a non-finite input or an overflowed sum. The
// route ends there: a non-finite input is then left out of both windows, as
// the step leaves it out, while an overflowed average is taken by the first
// window only (the second skips it). The remaining rows take the two passes
// from the state left there.
void trima_fresh_route(TrimaState& s, std::span<const double> in, std::span<double> out) {
    const std::size_t n = in.size();
    SmaState& w1 = s.first_sma;
    SmaState& w2 = s.second_sma;
    const std::size_t p = w1.period;
    const std::size_t q = w2.period;
    const std::size_t lap1 = 16 * p;
    const std::size_t lap2 = 16 * q;
    const double pd = static_cast<double>(p);
    const double qd = static_cast<double>(q);
    const double* x = in.data();
    double* o = out.data();
    double* ring2 = w2.ring.data();
    double sum1 = w1.sum;
    double sum2 = w2.sum;
    std::size_t since1 = 0;
    std::size_t since2 = 0;
    std::size_t filled2 = 0;
    std::size_t head2 = 0;
    bool stopped = false;   // the first window's average at row `stop` is not finite
    bool skipped = false;   // ... because x[stop] is not: the first window did not take it
    std::size_t stop = 0;

    // One row of the second window, still filling or full.
    const auto second = [&](double a) __attribute__((always_inline)) {
        if (filled2 == q) {
            const double old = ring2[head2];
            ring2[head2] = a;
            sum2 = sma_guard_ring(a + (sum2 - old), old, a, ring2, q, head2);
        } else {
            ring2[head2] = a;
            sum2 = a + sum2;
            filled2 += 1;
        }
        if (++head2 == q) head2 = 0;
        if (++since2 >= lap2) {
            double acc = -0.0;
            for (std::size_t k = head2; k < q; ++k) acc += ring2[k];
            for (std::size_t k = 0; k < head2; ++k) acc += ring2[k];
            sum2 = acc;
            since2 = 0;
        }
    };
    // The first window's re-summation after row i: the ring holds x[i + 1 - p .. i].
    const auto resum1 = [&](std::size_t i) __attribute__((always_inline)) {
        double acc = -0.0;
        for (std::size_t k = i + 1 - p; k <= i; ++k) acc += x[k];
        sum1 = acc;
        since1 = 0;
    };
    // Row i through the first window once it is full; false when the
    // average is not finite (the route ends at row i).
    const auto first_full = [&](std::size_t i, double& a) __attribute__((always_inline)) {
        const double sum_before = sum1;
        const std::size_t since_before = since1;
        sum1 = sma_guard_run(x[i] + (sum1 - x[i - p]), x[i - p], x[i], x + i + 1 - p, p);
        if (++since1 >= lap1) resum1(i);
        a = sum1 / pd;
        if (is_finite(a)) [[likely]]
            return true;
        stopped = true;
        stop = i;
        if (!is_finite(x[i])) {
            sum1 = sum_before;
            since1 = since_before;
            skipped = true;
        }
        return false;
    };

    // Rows [i, e) with both windows full.
    const auto steady = [&](std::size_t i, std::size_t e) __attribute__((always_inline)) {
        // Rows go two at a time between re-summations, the two divisions of
        // each window as one packed division (each lane rounds as the scalar
        // one does); the row a re-summation falls on, and a pair with an
        // average that is not finite, go one row at a time.
        const __m128d pv = _mm_set1_pd(pd);
        const __m128d qv = _mm_set1_pd(qd);
        // Inputs of one sign whose magnitudes lie within the guard's ratio
        // (prices) keep every average of them so too: then neither window's
        // guard can act on these rows, and they go without its test.
        const std::size_t reach = p + q - 1;
        const bool quiet = i < e && sma_quiet_values(x + i - reach, e - i + reach);
        while (i < e) {
            std::size_t len = e - i;
            if (lap1 - 1 - since1 < len) len = lap1 - 1 - since1;
            if (lap2 - 1 - since2 < len) len = lap2 - 1 - since2;
            const std::size_t end = i + len;
            // The pairs, with the guard's test or (quiet) without it.
            const auto pairs = [&](auto test) __attribute__((always_inline)) {
                for (; i + 2 <= end; i += 2) {
                    // The next block on its way into the cache for its scan.
                    _mm_prefetch(reinterpret_cast<const char*>(x + i + FINITE_BLOCK), _MM_HINT_T0);
                    double t0 = x[i] + (sum1 - x[i - p]);
                    if constexpr (test) t0 = sma_guard_run(t0, x[i - p], x[i], x + i + 1 - p, p);
                    double t1 = x[i + 1] + (t0 - x[i + 1 - p]);
                    if constexpr (test) t1 = sma_guard_run(t1, x[i + 1 - p], x[i + 1], x + i + 2 - p, p);
                    const __m128d av = _mm_div_pd(_mm_set_pd(t1, t0), pv);
                    const double a0 = _mm_cvtsd_f64(av);
                    const double a1 = _mm_cvtsd_f64(_mm_unpackhi_pd(av, av));
                    if (!is_finite(a0) || !is_finite(a1)) [[unlikely]]
                        break;
                    sum1 = t1;
                    since1 += 2;
                    const double old0 = ring2[head2];
                    ring2[head2] = a0;
                    double u0 = a0 + (sum2 - old0);
                    if constexpr (test) u0 = sma_guard_ring(u0, old0, a0, ring2, q, head2);
                    if (++head2 == q) head2 = 0;
                    const double old1 = ring2[head2];
                    ring2[head2] = a1;
                    sum2 = a1 + (u0 - old1);
                    if constexpr (test) sum2 = sma_guard_ring(sum2, old1, a1, ring2, q, head2);
                    if (++head2 == q) head2 = 0;
                    since2 += 2;
                    _mm_storeu_pd(o + i, _mm_div_pd(_mm_set_pd(sum2, u0), qv));
                }
            };
            if (quiet)
                pairs(std::false_type{});
            else
                pairs(std::true_type{});
            if (i == e) break;
            // One row through both steps in full.
            double a;
            if (!first_full(i, a)) return;
            second(a);
            o[i] = sum2 / qd;
            ++i;
        }
    };

    std::size_t i = 0;
    while (i < n) {
        const std::size_t e = n - i > FINITE_BLOCK ? i + FINITE_BLOCK : n;
        if (filled2 < q) {
            if (!all_finite_scan(x + i, e - i)) break;
            // The first window filling: a lap is shorter than 16 laps, so no re-summation.
            for (; i < e && i + 1 < p; ++i) {
                sum1 = x[i] + sum1;
                o[i] = NO_VALUE;
            }
            if (i < e && i + 1 == p) {
                sum1 = x[i] + sum1;
                since1 = p;
                const double a = sum1 / pd;
                if (!is_finite(a)) {
                    stopped = true;
                    stop = i;
                    break;
                }
                second(a);
                o[i] = filled2 == q ? sum2 / qd : NO_VALUE;
                ++i;
            }
            // The second window filling.
            for (; i < e && filled2 < q; ++i) {
                double a;
                if (!first_full(i, a)) break;
                second(a);
                o[i] = filled2 == q ? sum2 / qd : NO_VALUE;
            }
            if (stopped) break;
        }
        steady(i, e);
        if (stopped) break;
        i = e;
    }
    // Rows [0, fed) have gone through the first window; the second window took
    // every one of their averages except the stopping row's.
    std::size_t fed = i;
    if (stopped) {
        fed = skipped ? stop : stop + 1;
        o[stop] = NO_VALUE;
        i = stop + 1;
    }
    const std::size_t warm = fed < p ? fed : p;
    for (std::size_t k = fed - warm; k < fed; ++k) w1.ring[k % p] = x[k];
    w1.filled = warm;
    w1.head = fed % p;
    w1.sum = sum1;
    w1.since_resum = fed < p ? fed : since1;
    w2.filled = filled2;
    w2.head = head2;
    w2.sum = sum2;
    w2.since_resum = since2;
    if (i < n) trima_two_passes(s, in.subspan(i), out.subspan(i));
}

}  // namespace

void trima_batch(TrimaState& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
    if (in.empty()) return;
    if (s.is_fresh()) {
        trima_fresh_route(s, in, out);
        return;
    }
    trima_two_passes(s, in, out);
}

namespace {
void sma_pass(const double* x, std::size_t n, std::size_t p, double* out, std::span<const std::size_t> restarts) {
    kernel_by_level(detail::sma_kernel_scalar, detail::sma_kernel_avx2, x, n, p, out, restarts);
}
}  // namespace

void trima_batch_fast(TrimaState& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
    const std::size_t n = in.size();
    const std::size_t period = s.period;
    MagnitudeRange range;
    MagnitudeBlocks blocks;
    if (!(n >= period && s.is_fresh() && fast_eligible(in, range, blocks))) {
        trima_batch(s, in, out);
        return;
    }
    const std::size_t p = s.first_sma.period;
    const std::size_t q = s.second_sma.period;
    {
        ScratchBorrow scratch(n);
        double* mid = scratch.data();
        // First window's averages at mid[p-1 ..), the second's of those at out[n-1 ..).
        const std::vector<std::size_t> first = dominant_evictions(in.data(), n, p, range, blocks);
        sma_pass(in.data(), n, p, mid, first);
        // Averages of values whose magnitudes lie within the ratio of one
        // another stay below the largest of them, so a residue they leave in
        // the second window's sum stays within the rounding of the input's
        // scale: only input that may dominate asks for the second window's rows.
        // Those rows are looked for only where the second window's pass,
        // run without them, met a value leaving that might dwarf it (a walk
        // whose level wanders far meets none), and the pass is run again
        // when there are some.
        const std::size_t m = n - (p - 1);
        double* const second_out = out.data() + (p - 1);
        if (!(range.hi > DWARF_RATIO * range.lo)) {
            sma_pass(mid + (p - 1), m, q, second_out, {});
        } else if (kernel_by_level(detail::sma_kernel_scalar_watching, detail::sma_kernel_avx2_watching,
                                   mid + (p - 1), m, q, second_out)) {
            const std::vector<std::size_t> second =
                dominant_evictions(mid + (p - 1), m, q, MagnitudeRange{0.0, HUGE_VAL});
            if (!second.empty()) sma_pass(mid + (p - 1), m, q, second_out, second);
        }
    }
    fill_warmup_rows(out, period);
    replay_tail(s, in, period, trima_update);
}

}  // namespace qx
