#include "indicators/base/wma.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cfloat>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"
#include "core/simd.hpp"
#include "indicators/base/wma_run.hpp"

namespace qx {

Result<WmaState> wma_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    WmaState s;
    s.ring.assign(period, 0.0);
    s.ring_len = period;
    s.period = period;
    const double n = static_cast<double>(period);
    s.denominator = ((n + 1.0) * n) * 0.5;
    return s;
}

namespace {

inline double wma_warm_weighted(const WmaState& s) {
    double w = -0.0;
    std::uint64_t k = 0;
    for (std::uint64_t i = s.head; i < s.period; ++i, ++k) w = w + (static_cast<double>(k) + 1.0) * s.ring[i];
    for (std::uint64_t i = 0; i < s.head; ++i, ++k) w = w + (static_cast<double>(k) + 1.0) * s.ring[i];
    return w;
}

// The rest of wma_update once may_dwarf_bits has passed: the guard, the end
// of a lap, the value.
[[gnu::noinline, gnu::cold]] std::optional<double> wma_update_guarded(WmaState& s, double old, double x) {
    detail::WmaRun run(s);
    detail::wma_guard(run.ring, run.period, run.head, old, x, run.weighted_sum, run.sum);
    run.end_lap_if_due();
    run.store(s);
    return run.weighted_sum / run.den;
}

}  // namespace

std::optional<double> wma_update(WmaState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    if (s.filled < s.period) {
        s.ring[s.head] = x;
        s.head += 1;
        if (s.head == s.period) s.head = 0;
        s.sum = x + s.sum;
        s.filled += 1;
        if (s.filled < s.period) return std::nullopt;
        s.weighted_sum = wma_warm_weighted(s);
        return s.weighted_sum / s.denominator;
    }
    // WmaRun::push, with the guard's rare work (and what follows it) in a call
    // made last: the hot path then calls nothing and keeps no frame.
    detail::WmaRun run(s);
    const double old = run.leaving();
    run.push<false, false>(x);
    if (may_dwarf_bits(old, x)) [[unlikely]] {
        run.store(s);
        return wma_update_guarded(s, old, x);
    }
    run.end_lap_if_due();
    run.store(s);
    return run.weighted_sum / run.den;
}

namespace {

// The test of may_dwarf_bits over many rows at once, two lanes at a time and
// on the values rather than their bits: calm() holds when at every row taken
// |arrived| is normal and finite and |gone| at most 2^10 times it, that is
// when may_dwarf_bits(gone, arrived) is false at each (a NaN on either side
// fails the compare).
struct CalmTest {
    __m128d ok = _mm_castsi128_pd(_mm_set1_epi64x(-1));
    __m128d least = _mm_set1_pd(DBL_MAX);
    __m128d largest = _mm_setzero_pd();

    [[gnu::always_inline]] void take(__m128d gone, __m128d arrived) {
        const __m128d sign = _mm_set1_pd(-0.0);
        const __m128d g = _mm_andnot_pd(sign, gone);
        const __m128d a = _mm_andnot_pd(sign, arrived);
        ok = _mm_and_pd(ok, _mm_cmple_pd(g, _mm_mul_pd(_mm_set1_pd(DWARF_RATIO), a)));
        least = _mm_min_pd(least, a);
        largest = _mm_max_pd(largest, a);
    }
    // Rows k and k + 1.
    [[gnu::always_inline]] void pair(const double* gone, const double* arrived, std::size_t k) {
        take(_mm_loadu_pd(gone + k), _mm_loadu_pd(arrived + k));
    }
    [[gnu::always_inline]] void one(double gone, double arrived) { take(_mm_set1_pd(gone), _mm_set1_pd(arrived)); }
    bool calm() const {
        const __m128d normal = _mm_cmpge_pd(least, _mm_set1_pd(DBL_MIN));
        const __m128d finite = _mm_cmple_pd(largest, _mm_set1_pd(DBL_MAX));
        return _mm_movemask_pd(_mm_and_pd(ok, _mm_and_pd(normal, finite))) == 3;
    }
};

void calm_rows(CalmTest& t, const double* gone, const double* arrived, std::size_t m) {
    std::size_t k = 0;
    for (; k + 2 <= m; k += 2) t.pair(gone, arrived, k);
    if (k < m) t.one(gone[k], arrived[k]);
}

// The steady run of wma_batch: the full-window step on locals, one lap of the
// ring at a time so that the inner loop has no wrap test; the end of a lap
// (wma_lap_end) follows the loop, and the row that ended it gets the average
// the step returns after it. A row at which may_dwarf_bits(leaving, arriving)
// is false needs neither the guard nor the test of a non-finite value (the
// value arriving is normal). The rows go in blocks. A block in which that
// holds for every row (ordinary input) runs its laps with the step's
// arithmetic alone, two rows at a time; in any other block the laps stop at
// each row where the test is true, which goes through the step's own code.
// A block is tested beforehand (CalmTest over the values leaving, from the
// ring and then from the input, beside those arriving), or, when the block
// before it was calm and its own values leaving are all inputs, by the laps
// of the block before it, the test's packed work riding beside the sums'
// chain of adds instead of taking a pass of its own. After blocks that are
// not calm, one after another, the next few go to the stopping laps
// untested. Nothing is called inside the laps: a call there, even one seldom
// made, would cost the loop the registers that carry the sums.
void wma_steady_run(WmaState& s, const double* in, double* out, std::size_t i, std::size_t n) {
    double* ring = s.ring.data();
    const std::size_t p = s.period;
    const double pd = static_cast<double>(s.period);
    const double den = s.denominator;
    const __m128d den2 = _mm_set1_pd(den);
    std::size_t head = s.head;
    std::uint64_t wraps = s.wraps;
    double ws = s.weighted_sum;
    double sum = s.sum;
    // The step's own code, for one row.
    const auto step_row = [&](std::size_t j) {
        const double x = in[j];
        if (!is_finite(x)) {
            out[j] = NO_VALUE;
            return;
        }
        const double old = ring[head];
        ring[head] = x;
        ws = (pd * x) + (ws - sum);
        sum = (sum - old) + x;
        ++head;
        detail::wma_guard(ring, p, head, old, x, ws, sum);
        out[j] = ws / den;
        if (head == p) {
            head = 0;
            if (detail::wma_lap_end(ring, p, wraps, ws, sum)) out[j] = ws / den;
        }
    };
    // The full-window step's arithmetic alone, for a row that needs neither
    // the guard nor the test of a non-finite value.
    const auto plain_row = [&](std::size_t j) __attribute__((always_inline)) {
        const double x = in[j];
        const double old = ring[head];
        ring[head] = x;
        ws = (pd * x) + (ws - sum);
        sum = (sum - old) + x;
        ++head;
        out[j] = ws / den;
    };
    const auto lap_end = [&] {
        if (head == p) {
            head = 0;
            if (detail::wma_lap_end(ring, p, wraps, ws, sum)) out[i - 1] = ws / den;
        }
    };
    // The laps of a calm block [i, e); Ahead also tests the rows `ahead`
    // places on, whose values leaving are inputs.
    const auto calm_laps = [&]<bool Ahead>(std::size_t e, std::size_t ahead, CalmTest& next) {
        while (i < e) {
            const std::size_t stop = std::min(e, i + (p - head));
            // Two rows at a time, their averages in one packed division
            // (each lane rounds as the scalar division does).
            for (; i + 2 <= stop; i += 2) {
                const double x0 = in[i], x1 = in[i + 1];
                const double old0 = ring[head], old1 = ring[head + 1];
                ring[head] = x0;
                ring[head + 1] = x1;
                const double ws0 = (pd * x0) + (ws - sum);
                const double sum0 = (sum - old0) + x0;
                ws = (pd * x1) + (ws0 - sum0);
                sum = (sum0 - old1) + x1;
                head += 2;
                _mm_storeu_pd(out + i, _mm_div_pd(_mm_set_pd(ws, ws0), den2));
                if constexpr (Ahead) next.pair(in - p, in, i + ahead);
            }
            if (i < stop) {
                plain_row(i);
                if constexpr (Ahead) next.one(in[i + ahead - p], in[i + ahead]);
                ++i;
            }
            lap_end();
        }
    };
    // Rows enough that a block's test and its entry cost little beside it,
    // few enough that a lone row failing the test (a value near zero after
    // larger ones, as a sum of rates crossing zero brings now and then)
    // sends few rows to the stopping laps, whose test costs every row.
    constexpr std::size_t BLOCK = 128;
    // A block that was not calm has the next tested at once, as a lone such
    // row leaves it calm; each further failure in a row doubles the blocks
    // that then go to the stopping laps untested, up to RETRY_AFTER, so that
    // input failing at most blocks (values of both signs crossing zero all
    // along) pays for a test only now and then.
    constexpr std::size_t RETRY_AFTER = 8;
    // The rows of a block begun at slot 0: whole laps, or BLOCK where a lap
    // is longer.
    const std::size_t lap_rows = p <= BLOCK ? BLOCK / p * p : BLOCK;
    std::size_t untested = 0;
    std::size_t backoff = 0;
    const std::size_t first = i;
    bool tested = false;  // the block at i tested by the laps before it
    CalmTest next;
    while (i < n) {
        // Where laps fit in a block, the block ends at the end of a lap: an
        // edge amid a lap would cut that lap in two, and laps of varying
        // length cost the inner loop's exit its prediction. A block begun
        // amid a lap takes the rest of it besides, so that no block is
        // shorter than the next and its laps may test that one.
        const std::size_t want = p <= BLOCK ? (p - head) % p + lap_rows : BLOCK;
        const std::size_t e = n - i > want ? i + want : n;
        const std::size_t m = e - i;
        const bool skip = untested > 0;
        if (skip) {
            --untested;
        } else if (!tested) {
            next = CalmTest{};
            const std::size_t from_head = std::min(m, p - head);
            const std::size_t from_start = std::min(m, p) - from_head;
            calm_rows(next, ring + head, in + i, from_head);
            calm_rows(next, ring, in + i + from_head, from_start);
            if (m > p) calm_rows(next, in + i, in + i + p, m - p);
        }
        tested = false;
        if (!skip && next.calm()) {
            backoff = 0;
            if (m >= lap_rows && n - e >= lap_rows && e - first >= p) {
                next = CalmTest{};
                calm_laps.template operator()<true>(e, lap_rows, next);
                tested = true;
            } else {
                calm_laps.template operator()<false>(e, 0, next);
            }
            continue;
        }
        if (!skip) {
            untested = backoff;
            backoff = backoff == 0 ? 1 : std::min(2 * backoff, RETRY_AFTER);
        }
        while (i < e) {
            for (; head < p && i < e; ++i) {
                const double x = in[i];
                if (may_dwarf_bits(ring[head], x)) [[unlikely]]
                    break;
                plain_row(i);
            }
            if (head < p && i < e) {
                step_row(i++);
                continue;
            }
            lap_end();
        }
    }
    // The two sums are adjacent fields; left to itself the compiler pairs their
    // stores and then carries the sums packed in one register through the
    // loop, adding shuffles to both dependency chains. The empty asm keeps
    // them apart.
    asm("" : "+x"(ws), "+x"(sum));
    s.head = head;
    s.wraps = wraps;
    s.sum = sum;
    s.weighted_sum = ws;
}

}  // namespace

void wma_batch(WmaState& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
    const std::size_t n = in.size();
    std::size_t i = 0;
    for (; i < n && s.filled < s.period; ++i) {
        const auto v = wma_update(s, in[i]);
        out[i] = v ? *v : NO_VALUE;
    }
    if (i == n) return;
    if (s.filled != s.period) internal_error("a steady run needs a full window");
    wma_steady_run(s, in.data(), out.data(), i, n);
}

void wma_batch_fast(WmaState& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
    const std::size_t n = in.size();
    const std::size_t p = s.period;
    MagnitudeRange range;
    if (!(n >= p && s.is_fresh() && fast_eligible(in, range))) {
        wma_batch(s, in, out);
        return;
    }
    fill_warmup_rows(out, p);
    if (p == 1) {
        // One value weighs 1 over a denominator of 1: the average is the value,
        // and no sum is carried that a huge value could leave a residue in.
        std::copy(in.begin(), in.end(), out.begin());
    } else {
        detail::wma_kernel_restarting(in.data(), n, p, out.data(), dominant_evictions(in.data(), n, p, range));
    }
    replay_tail(s, in, p, wma_update);
}

namespace detail {

double wma_exact_weighted(const double* w, std::size_t p) {
    double acc = -0.0;
    for (std::size_t k = 0; k < p; ++k) acc = acc + (static_cast<double>(k) + 1.0) * w[k];
    return acc;
}

namespace {

// Eight interleaved lanes (plus four when p mod 8 >= 4), folded as
// ((l0 + l4) + (l1 + l5)) + ((l2 + l6) + (l3 + l7)), then the rest in order.
// The vector kernels fold the same way.
double lane_window_sum(const double* w, std::size_t p) {
    double lane[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    const std::size_t full8 = p / 8 * 8;
    for (std::size_t k = 0; k < full8; ++k) lane[k % 8] += w[k];
    std::size_t k = full8;
    if (p % 8 >= 4) {
        for (std::size_t j = 0; j < 4; ++j) lane[j] += w[k + j];
        k += 4;
    }
    const double c0 = lane[0] + lane[4], c1 = lane[1] + lane[5], c2 = lane[2] + lane[6], c3 = lane[3] + lane[7];
    double acc = (c0 + c1) + (c2 + c3);
    for (; k < p; ++k) acc += w[k];
    return acc;
}

}  // namespace

void wma_kernel_scalar(const double* x, std::size_t n, std::size_t p, double* out) {
    const std::size_t lap = 16 * p;
    // Phase A: plain window sums into out as temporaries.
    for (std::size_t t0 = p - 1; t0 < n; t0 += lap) {
        double S = lane_window_sum(x + t0 + 1 - p, p);
        out[t0] = S;
        const std::size_t end = (t0 + lap < n) ? t0 + lap : n;
        std::size_t t = t0 + 1;
        for (; t + 4 <= end; t += 4) {
            const double d0 = x[t] - x[t - p], d1 = x[t + 1] - x[t + 1 - p];
            const double d2 = x[t + 2] - x[t + 2 - p], d3 = x[t + 3] - x[t + 3 - p];
            const double P0 = d0, P1 = d0 + d1, P2 = d0 + (d1 + d2), P3 = (d0 + d1) + (d2 + d3);
            out[t] = S + P0;
            out[t + 1] = S + P1;
            out[t + 2] = S + P2;
            out[t + 3] = S + P3;
            S = S + P3;
        }
        for (; t < end; ++t) {
            S = S + (x[t] - x[t - p]);
            out[t] = S;
        }
    }
    // Phase B: weighted sums moved by p x - S_(t-1), S read before its slot is overwritten.
    const double pd = static_cast<double>(p);
    const double r = 1.0 / (((pd + 1.0) * pd) * 0.5);
    for (std::size_t t0 = p - 1; t0 < n; t0 += lap) {
        double W = wma_exact_weighted(x + t0 + 1 - p, p);
        double prev = out[t0];
        out[t0] = W * r;
        const std::size_t end = (t0 + lap < n) ? t0 + lap : n;
        std::size_t t = t0 + 1;
        for (; t + 4 <= end; t += 4) {
            const double s0 = prev, s1 = out[t], s2 = out[t + 1], s3 = out[t + 2];
            prev = out[t + 3];
            const double d0 = pd * x[t] - s0, d1 = pd * x[t + 1] - s1;
            const double d2 = pd * x[t + 2] - s2, d3 = pd * x[t + 3] - s3;
            const double P0 = d0, P1 = d0 + d1, P2 = d0 + (d1 + d2), P3 = (d0 + d1) + (d2 + d3);
            out[t] = (W + P0) * r;
            out[t + 1] = (W + P1) * r;
            out[t + 2] = (W + P2) * r;
            out[t + 3] = (W + P3) * r;
            W = W + P3;
        }
        for (; t < end; ++t) {
            const double d = pd * x[t] - prev;
            prev = out[t];
            W = W + d;
            out[t] = W * r;
        }
    }
}

void wma_kernel(const double* x, std::size_t n, std::size_t p, double* out) {
    switch (simd_level()) {
        case SimdLevel::Scalar: wma_kernel_scalar(x, n, p, out); break;
        case SimdLevel::Avx2: wma_kernel_avx2(x, n, p, out); break;
        case SimdLevel::Avx512: wma_kernel_avx512(x, n, p, out); break;
    }
}

void wma_kernel_restarting(const double* x, std::size_t n, std::size_t p, double* out,
                           std::span<const std::size_t> restarts) {
    // Rows a .. b-1 are the kernel's rows p-1 .. of the input from x[a + 1 - p].
    std::size_t a = p - 1;
    for (const std::size_t b : restarts) {
        wma_kernel(x + (a + 1 - p), b - a + p - 1, p, out + (a + 1 - p));
        a = b;
    }
    wma_kernel(x + (a + 1 - p), n - a + p - 1, p, out + (a + 1 - p));
}

}  // namespace detail

}  // namespace qx
