#include "indicators/base/wma.hpp"

#include <immintrin.h>

#include <algorithm>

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

// The guard acts at a row only when the value leaving exceeds 2^10 times
// every value the window keeps, or a sum is not finite. With a period of 2
// or more the window keeps, when a value leaves, the two values that arrived
// after it. So where every value that leaves is at most 2^10 times the larger
// of the two that followed it, and the sums stay finite, the guard does
// nothing: a test on the values as they arrive, each one's magnitude taken
// once, with no load of the values leaving (a value arriving that is not
// finite makes the sums so, which the laps that take it check). It is
// looser than the step's may_dwarf_bits on purpose: a series crossing zero
// brings a value near zero now and then, and a larger value leaving then
// fails may_dwarf_bits, although the value next to the small one keeps the
// window from being dwarfed.
struct Followers {
    __m128d ok = _mm_castsi128_pd(_mm_set1_epi64x(-1));
    __m128d last;  // the magnitudes of the two values taken last, oldest low

    Followers(double older, double newer) : last(_mm_set_pd(std::fabs(newer), std::fabs(older))) {}

    // Two values arriving, x[k] and x[k + 1]: tests the two before them.
    [[gnu::always_inline]] void pair(const double* x, std::size_t k) {
        const __m128d a = _mm_andnot_pd(_mm_set1_pd(-0.0), _mm_loadu_pd(x + k));
        const __m128d mid = _mm_shuffle_pd(last, a, 0b01);
        const __m128d bound = _mm_max_pd(mid, a);
        ok = _mm_and_pd(ok, _mm_cmple_pd(last, _mm_mul_pd(_mm_set1_pd(DWARF_RATIO), bound)));
        last = a;
    }
    // One value arriving: tests the one two before it.
    [[gnu::always_inline]] void one(double x) {
        const __m128d a = _mm_set1_pd(std::fabs(x));
        const __m128d mid = _mm_shuffle_pd(last, a, 0b01);
        const __m128d bound = _mm_max_pd(_mm_unpackhi_pd(mid, mid), mid);
        const __m128d low = _mm_cmple_pd(last, _mm_mul_pd(_mm_set1_pd(DWARF_RATIO), bound));
        ok = _mm_and_pd(ok, _mm_or_pd(low, _mm_castsi128_pd(_mm_set_epi64x(-1, 0))));
        last = mid;
    }
    bool calm() const { return _mm_movemask_pd(ok) == 3; }
};

// Followers over the first `count` values a full ring holds, oldest first
// from slot `oldest` (count at most p - 2: each has two after it).
bool ring_followers_calm(const double* ring, std::size_t p, std::size_t oldest, std::size_t count) {
    std::size_t k = oldest;
    const auto next = [&] {
        const double v = ring[k];
        k = k + 1 == p ? 0 : k + 1;
        return v;
    };
    const double first = next();
    Followers t(first, next());
    for (std::size_t j = 0; j < count; ++j) t.one(next());
    return t.calm();
}

// The steady run of wma_batch: the full-window step on locals, one lap of the
// ring at a time so that the inner loop has no wrap test; the end of a lap
// (wma_lap_end) follows the loop, and the row that ended it gets the average
// the step returns after it. The rows go in blocks. Each block first runs its
// laps with the step's arithmetic alone, two rows at a time, Followers'
// packed work on the values arriving riding beside the sums' chain of adds.
// When Followers then fails, or a sum went non-finite, the guard might have
// acted at one of its rows: the block is undone (its sums and place
// restored, and the ring's slots it wrote, from the inputs that filled them
// or from a copy taken at its start) and run again through the stopping
// laps, which stop at each row where may_dwarf_bits holds and take it
// through the step's own code. After blocks undone one after another, the
// next few go to the stopping laps at once. Nothing is called inside the
// laps: a call there, even one seldom made, would cost the loop the
// registers that carry the sums.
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
    // Every row from here up to i was finite and so pushed: once p such rows
    // precede a block, the ring holds the p inputs before it.
    std::size_t pushed_from = i;
    // The step's own code, for one row.
    const auto step_row = [&](std::size_t j) {
        const double x = in[j];
        if (!is_finite(x)) {
            out[j] = NO_VALUE;
            pushed_from = j + 1;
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
    // Rows i and i + 1 into slots `first` and `second`, their averages in one
    // packed division (each lane rounds as the scalar division does).
    const auto two_rows = [&](std::size_t first, std::size_t second) __attribute__((always_inline)) {
        const double x0 = in[i], x1 = in[i + 1];
        const double old0 = ring[first], old1 = ring[second];
        ring[first] = x0;
        ring[second] = x1;
        const double ws0 = (pd * x0) + (ws - sum);
        const double sum0 = (sum - old0) + x0;
        ws = (pd * x1) + (ws0 - sum0);
        sum = (sum0 - old1) + x1;
        _mm_storeu_pd(out + i, _mm_div_pd(_mm_set_pd(ws, ws0), den2));
    };
    // The laps of the block [i, e) with the guard left out, each value
    // arriving taken into `t`. False when a sum was not finite before the
    // block's re-summation (finite sums after it and at the block's end show
    // them finite at every row: with finite values arriving, a sum once not
    // finite stays so).
    const auto calm_laps = [&](std::size_t e, Followers& t) __attribute__((always_inline)) {
        bool finite = true;
        while (i < e) {
            const std::size_t stop = std::min(e, i + (p - head));
            for (; i + 2 <= stop; i += 2) {
                t.pair(in, i);
                two_rows(head, head + 1);
                head += 2;
            }
            if (i < stop) {
                if (i + 1 < e && head + 1 == p && wraps != 15) {
                    // The lap's last row and the next lap's first as a pair
                    // (an odd period would otherwise leave one row alone at
                    // every lap): the end of the lap between them takes no
                    // re-summation.
                    t.pair(in, i);
                    two_rows(head, 0);
                    head = 1;
                    wraps += 1;
                    i += 2;
                    continue;
                }
                t.one(in[i]);
                plain_row(i);
                ++i;
            }
            if (head == p && wraps == 15) [[unlikely]]
                finite = finite && is_finite(ws) && is_finite(sum);
            lap_end();
        }
        return finite && is_finite(ws) && is_finite(sum);
    };
    // Rows enough that a block's entry and exit cost little beside it, few
    // enough that a block undone wastes little.
    constexpr std::size_t BLOCK = 128;
    // A block undone has the next tried at once, as a lone such row leaves
    // it calm; each further one in a row doubles the blocks that then go to
    // the stopping laps untried, up to RETRY_AFTER, so that input failing at
    // most blocks (values dwarfing their windows all along) pays for a
    // wasted pass only now and then.
    constexpr std::size_t RETRY_AFTER = 8;
    // The rows of a block begun at slot 0: whole laps, or BLOCK where a lap
    // is longer.
    const std::size_t lap_rows = p <= BLOCK ? BLOCK / p * p : BLOCK;
    std::size_t untried = 0;
    std::size_t backoff = 0;
    // How many values before the last two ahead of the block at i Followers
    // has found calm, those just before them (at most p).
    std::size_t tested = 0;
    // The ring's slots a block writes, as they were at its start, while the
    // p rows before it are not all its inputs; at most BLOCK of them, as a
    // block writes at most min(its rows, p).
    double saved[BLOCK];
    while (i < n) {
        // Where laps fit in a block, the block ends at the end of a lap: an
        // edge amid a lap would cut that lap in two, and laps of varying
        // length cost the inner loop's exit its prediction.
        const std::size_t want = p <= BLOCK ? (p - head) % p + lap_rows : BLOCK;
        const std::size_t e = n - i > want ? i + want : n;
        if (untried > 0) {
            --untried;
        } else if (p >= 2) {
            // The values leaving the block's rows are the p before it and
            // its own but for the last p; the laps test its own and the two
            // before it, and the blocks that stood before it tested those
            // before. What they have not is tested here, from the ring.
            const std::size_t b = i;
            const std::size_t head0 = head;
            const std::size_t gap = p - 2 - std::min(tested, p - 2);
            const std::size_t count = std::min(e - b, gap);
            if (count == 0 || ring_followers_calm(ring, p, head0, count)) {
                if (count == gap) tested = p - 2;
                const std::uint64_t wraps0 = wraps;
                const double ws0 = ws, sum0 = sum;
                const std::size_t written = std::min(e - b, p);
                const bool from_input = b - pushed_from >= p;
                // Slot (head0 + k) mod p for k < written.
                const std::size_t upto_end = std::min(written, p - head0);
                if (!from_input) {
                    std::copy(ring + head0, ring + head0 + upto_end, saved);
                    std::copy(ring, ring + (written - upto_end), saved + upto_end);
                }
                Followers t(ring[head0 >= 2 ? head0 - 2 : head0 + p - 2], ring[head0 >= 1 ? head0 - 1 : p - 1]);
                if (calm_laps(e, t) && t.calm()) {
                    tested = std::min(tested + (e - b), p);
                    backoff = 0;
                    continue;
                }
                const double* was = from_input ? in + b - p : saved;
                std::copy(was, was + upto_end, ring + head0);
                std::copy(was + upto_end, was + written, ring);
                head = head0;
                wraps = wraps0;
                ws = ws0;
                sum = sum0;
                i = b;
            }
            untried = backoff;
            backoff = backoff == 0 ? 1 : std::min(2 * backoff, RETRY_AFTER);
        }
        tested = 0;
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
    MagnitudeBlocks blocks;
    if (!(n >= p && s.is_fresh() && fast_eligible(in, range, blocks))) {
        wma_batch(s, in, out);
        return;
    }
    fill_warmup_rows(out, p);
    if (p == 1) {
        // One value weighs 1 over a denominator of 1: the average is the value,
        // and no sum is carried that a huge value could leave a residue in.
        std::copy(in.begin(), in.end(), out.begin());
    } else {
        detail::wma_kernel_restarting(in.data(), n, p, out.data(), dominant_evictions(in.data(), n, p, range, blocks));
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
