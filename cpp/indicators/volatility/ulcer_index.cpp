#include "indicators/volatility/ulcer_index.hpp"

#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"

namespace qx {

Result<UlcerIndexState> ulcer_index_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    UlcerIndexState s;
    s.q_cap = checked_add(period, 1);
    s.max_queue.reset(new UlcerIndexState::Entry[static_cast<std::size_t>(s.q_cap)]);
    s.sq_drawdowns = WindowRing<double>(period);
    s.period = period;
    return s;
}

std::optional<double> ulcer_index_update(UlcerIndexState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    const std::uint64_t t = ++s.inputs;
    const std::uint64_t cap = s.q_cap;
    auto at = [&](std::uint64_t i) -> UlcerIndexState::Entry& {
        std::uint64_t k = s.q_front + i;
        if (k >= cap) k -= cap;
        return s.max_queue[k];
    };
    // The newer of two equal values survives.
    while (s.q_len != 0 && at(s.q_len - 1).value <= x) s.q_len -= 1;
    at(s.q_len) = {t, x};
    s.q_len += 1;
    const std::uint64_t oldest = t >= s.period - 1 ? t - (s.period - 1) : 0;
    while (s.max_queue[s.q_front].input < oldest) {
        s.q_front = (s.q_front + 1 == cap) ? 0 : s.q_front + 1;
        s.q_len -= 1;
    }
    if (t < s.period) return std::nullopt;
    const double m = s.max_queue[s.q_front].value;
    const double d = ((x - m) * 100.0) / m;
    const double sq = m == 0.0 ? 0.0 : d * d;
    double gone;
    if (s.sq_drawdowns.push(sq, gone)) s.sq_sum = s.sq_sum - gone;
    s.sq_sum = sq + s.sq_sum;
    s.zero_squares.push(sq);
    if (++s.since_resum == s.period) {
        double acc = -0.0;
        s.sq_drawdowns.for_each([&](double v) { acc = acc + v; });
        s.sq_sum = acc;
        s.since_resum = 0;
    }
    if (!s.sq_drawdowns.full()) return std::nullopt;
    // Cancellation in the running sum can leave it just below zero where the
    // true value is 0: read that as 0 rather than taking a NaN root.
    const double sum = s.zero_squares.held(s.period, s.sq_sum < 0.0 ? 0.0 : s.sq_sum);
    const double out = std::sqrt(sum / static_cast<double>(s.period));
    s.value = out;
    return out;
}

namespace {

constexpr std::size_t ULCER_TILE = 128;

// m[k] = the maximum of w[k .. p), k < p.
void ulcer_tail_max(const double* w, std::size_t p, double* m) {
    double v = -std::numeric_limits<double>::infinity();
    for (std::size_t k = p; k-- > 0;) {
        v = w[k] > v ? w[k] : v;
        m[k] = v;
    }
}

// Rows [a, e) of x, every one finite, with the `p` rows before a finite and
// already stepped: the window of each row then lies in x. The window maximum
// comes from the input in chunks of p rows from a (the maximum of a chunk's
// tail in the chunk before, with the running maximum of its own head): exact,
// and without the queue's unpredictable branches. The queue is rebuilt at the
// end as the steps leave it: the entries of the last window each above every
// later value there (the newer of two equal values survives), its front where
// the count of entries that left from the front puts it. An entry leaves from
// the front at the step p inputs later when it is above that step's window
// maximum; otherwise a later value at least as large removed it from the back.
// The drawdowns go through the step's ring and running sum in the step's order,
// the divisions and square roots of two rows packed (each lane rounds as the
// scalar instruction does).
void ulcer_finite_rows(UlcerIndexState& s, const double* x, double* o, std::size_t a, std::size_t e,
                       double* tail_max) {
    const std::size_t p = static_cast<std::size_t>(s.period);
    const double pd = static_cast<double>(s.period);
    const double lowest = -std::numeric_limits<double>::infinity();
    WindowRing<double>& ring = s.sq_drawdowns;
    double sum = s.sq_sum;
    ZeroRun zeros = s.zero_squares;
    std::uint64_t since = s.since_resum;
    std::uint64_t front_pops = 0;
    std::size_t last_out = SIZE_MAX;
    // tail_max[k]: the maximum of x[c - p + k .. c) for the chunk starting at
    // c; tail_max[p] = -inf (a window wholly in the chunk).
    tail_max[p] = lowest;
    std::size_t c = a;  // the current chunk's first row
    double head_max = lowest;
    ulcer_tail_max(x + c - p, p, tail_max);
    alignas(16) double wmax[ULCER_TILE];
    alignas(16) double sqs[ULCER_TILE];  // the tile's squares, for its windows of zero squares
    const __m128d hundred = _mm_set1_pd(100.0);
    const __m128d zero = _mm_setzero_pd();
    const __m128d pv = _mm_set1_pd(pd);
    const auto push = [&](double sq) __attribute__((always_inline)) {
        double gone;
        if (ring.push(sq, gone)) sum = sum - gone;
        sum = sq + sum;
        if (++since == p) {
            double acc = -0.0;
            ring.for_each([&](double v) { acc = acc + v; });
            sum = acc;
            since = 0;
        }
        return ring.full();
    };
    for (std::size_t t0 = a; t0 < e; t0 += ULCER_TILE) {
        const std::size_t t1 = e - t0 < ULCER_TILE ? e : t0 + ULCER_TILE;
        for (std::size_t r = t0; r < t1; ++r) {
            if (r == c + p) [[unlikely]] {
                c = r;
                head_max = lowest;
                ulcer_tail_max(x + c - p, p, tail_max);
            }
            head_max = x[r] > head_max ? x[r] : head_max;
            const double tm = tail_max[r - c + 1];
            const double m = tm > head_max ? tm : head_max;
            wmax[r - t0] = m;
            front_pops += x[r - p] > m ? 1 : 0;
        }
        std::size_t r = t0;
        for (; r + 2 <= t1; r += 2) {
            const __m128d xv = _mm_loadu_pd(x + r);
            const __m128d mv = _mm_load_pd(wmax + (r - t0));
            const __m128d d = _mm_div_pd(_mm_mul_pd(_mm_sub_pd(xv, mv), hundred), mv);
            const __m128d sq = _mm_andnot_pd(_mm_cmpeq_pd(mv, zero), _mm_mul_pd(d, d));
            _mm_store_pd(sqs + (r - t0), sq);
            const bool f0 = push(_mm_cvtsd_f64(sq));
            const double s0 = sum;
            const bool f1 = push(_mm_cvtsd_f64(_mm_unpackhi_pd(sq, sq)));
            // A sum just below zero reads as 0 (see the step).
            const __m128d sv = _mm_set_pd(sum, s0);
            const __m128d clamped = _mm_andnot_pd(_mm_cmplt_pd(sv, zero), sv);
            const __m128d v = _mm_sqrt_pd(_mm_div_pd(clamped, pv));
            if (f0) {
                _mm_storeu_pd(o + r, v);
                last_out = r + 1;
            } else {
                o[r] = NO_VALUE;
                o[r + 1] = f1 ? _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)) : NO_VALUE;
                if (f1) last_out = r + 1;
            }
        }
        if (r < t1) {
            const double m = wmax[r - t0];
            const double d = ((x[r] - m) * 100.0) / m;
            const double sq = m == 0.0 ? 0.0 : d * d;
            sqs[r - t0] = sq;
            if (push(sq)) {
                const double v = sum < 0.0 ? 0.0 : sum;
                o[r] = std::sqrt(v / pd);
                last_out = r;
            } else {
                o[r] = NO_VALUE;
            }
        }
        // A window of zero squares reads 0 (see the step): the tile's zero
        // squares as bits, 64 rows to a word. (A run of p squares fills the
        // ring, so each row it reaches has a value.)
        for (std::size_t base = t0; base < t1; base += 64) {
            const unsigned rows = static_cast<unsigned>(t1 - base < 64 ? t1 - base : 64);
            std::uint64_t bits = 0;
            unsigned j = 0;
            for (; j + 2 <= rows; j += 2) {
                const __m128d v = _mm_load_pd(sqs + (base - t0) + j);
                bits |= static_cast<std::uint64_t>(_mm_movemask_pd(_mm_cmpeq_pd(v, zero))) << j;
            }
            if (j < rows) bits |= static_cast<std::uint64_t>(sqs[base - t0 + j] == 0.0) << j;
            for_each_zero_window_bits(bits, rows, p, zeros, [&](unsigned k) { o[base + k] = 0.0; });
        }
    }
    s.sq_sum = sum;
    s.zero_squares = zeros;
    s.since_resum = since;
    if (last_out != SIZE_MAX) s.value = o[last_out];
    // The queue after input number inputs + (e - a), row e - 1.
    const std::uint64_t first_input = s.inputs + 1 - a;  // input number of row 0 (wraps harmlessly)
    s.inputs += e - a;
    const std::uint64_t cap = s.q_cap;
    s.q_front = (s.q_front + front_pops % cap) % cap;
    std::size_t len = 0;
    double later = lowest;
    // Entries newest first into the slots from the back, then counted.
    for (std::size_t r = e; r-- > e - p;)
        if (x[r] > later) {
            later = x[r];
            ++len;
        }
    later = lowest;
    std::size_t k = len;
    for (std::size_t r = e; r-- > e - p;)
        if (x[r] > later) {
            later = x[r];
            --k;
            std::uint64_t slot = s.q_front + k;
            if (slot >= cap) slot -= cap;
            s.max_queue[slot] = {first_input + r, x[r]};
        }
    s.q_len = len;
}

}  // namespace

// The step row by row until p finite rows in a row have been stepped; then
// the finite rows from there to the next non-finite one together. Their work
// buffer is taken before the first row whenever they can run (more than p
// rows), so a failed allocation applies no row.
void ulcer_index_batch(UlcerIndexState& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
    const double* x = in.data();
    double* o = out.data();
    const std::size_t n = in.size();
    const std::size_t p = static_cast<std::size_t>(s.period);
    std::vector<double> tail_max(n > p ? p + 1 : 0);
    std::size_t i = 0;
    std::size_t run = 0;  // finite rows stepped in a row, up to row i
    while (i < n) {
        if (run < p) {
            const std::optional<double> v = ulcer_index_update(s, x[i]);
            o[i] = v ? *v : NO_VALUE;
            run = is_finite(x[i]) ? run + 1 : 0;
            ++i;
            continue;
        }
        // The finite rows from i: whole blocks through the vector scan, then
        // the first non-finite row found in the block that holds it.
        std::size_t e = i;
        while (e < n) {
            const std::size_t len = n - e < FINITE_BLOCK ? n - e : FINITE_BLOCK;
            if (all_finite_scan(x + e, len)) {
                e += len;
                continue;
            }
            while (is_finite(x[e])) ++e;
            break;
        }
        if (e > i) {
            run_flat([&]() __attribute__((always_inline)) { ulcer_finite_rows(s, x, o, i, e, tail_max.data()); });
        }
        i = e;
        run = 0;
    }
}

}  // namespace qx
