#include "indicators/momentum/dpo.hpp"

#include <emmintrin.h>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/period.hpp"
#include "indicators/base/sma.hpp"

namespace qx {

Result<DpoState> dpo_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    DpoState s;
    s.period = period;
    s.shift = period / 2 + 1;
    s.keep = period > period / 2 + 2 ? period : period / 2 + 2;
    s.window = WindowRing<double>(s.keep);
    return s;
}

double dpo_resum(const DpoState& s) {
    const std::size_t held = s.window.size();
    const std::size_t n = static_cast<std::size_t>(s.period);
    const std::size_t first = held > n ? held - n : 0;
    double acc = -0.0;
    for (std::size_t i = first; i < held; ++i) acc = acc + s.window[i];
    return acc;
}

double dpo_kept_sum(const DpoState& s, double gone, double sum) {
    // The newest n values as the ring lays them out: one run, or two when
    // they wrap around its end.
    const RingView<double> w = s.window.view();
    const std::size_t n = static_cast<std::size_t>(s.period);
    std::size_t start = w.head + (w.len - n);
    if (start >= w.cap) start -= w.cap;
    const std::size_t first = w.cap - start < n ? w.cap - start : n;
    return detail::sma_kept_sum(gone, sum, w.buf + start, first, w.buf, n - first);
}

namespace {

// From a fresh state input t is the t-th accepted value, so the window is
// x[t - held + 1 .. t], the value leaving the span of the newest n is x[t - n]
// (from t = n on, since keep >= n), the compared price is x[t - shift], and a
// re-summation covers x[t + 1 - min(t + 1, n) .. t]. Every row from n on has
// an output (keep <= n + 1). Returns the number of rows taken: the leading
// blocks without NaN or infinity.
std::size_t dpo_fresh_route(DpoState& s, std::span<const double> in, std::span<double> out) {
    const std::size_t n = static_cast<std::size_t>(s.period);
    const std::size_t shift = static_cast<std::size_t>(s.shift);
    const std::size_t keep = static_cast<std::size_t>(s.keep);
    const double pd = static_cast<double>(s.period);
    const __m128d pv = _mm_set1_pd(pd);
    const double* x = in.data();
    double* o = out.data();
    double sum = s.sum;
    std::size_t since = 0;
    const auto block = [&](std::size_t b, std::size_t e, bool quiet) {
        std::size_t t = b;
        // Warm-up: nothing leaves the span yet; the first re-summation comes with row n - 1.
        for (; t < e && t < n; ++t) {
            sum = x[t] + sum;
            since += 1;
            if (since >= n) {
                double acc = -0.0;
                for (std::size_t i = 0; i <= t; ++i) acc = acc + x[i];
                sum = acc;
                since = 0;
            }
            o[t] = t + 1 >= keep ? x[t - shift] - sum / pd : NO_VALUE;
        }
        while (t < e) {
            // Rows that leave the counter below n, then the row that re-sums.
            const std::size_t free_rows = n - 1 - since;
            const std::size_t stop = e - t < free_rows ? e : t + free_rows;
            since += stop - t;
            // Two rows at a time, their divisions as one packed division (each
            // lane rounds as the scalar division does); the guard's test only
            // where the block's values may dwarf one another.
            if (quiet) {
                const auto pair = [&]() __attribute__((always_inline)) {
                    const double s0 = (x[t] + sum) - x[t - n];
                    sum = (x[t + 1] + s0) - x[t + 1 - n];
                    const __m128d q = _mm_div_pd(_mm_set_pd(sum, s0), pv);
                    _mm_storeu_pd(o + t, _mm_sub_pd(_mm_loadu_pd(x + t - shift), q));
                    t += 2;
                };
                // The next block on its way into the cache for its scan, a
                // line (eight values) at a time: a prefetch per pair of rows
                // costs the loop more than the cache misses it saves where
                // the input is in the cache already.
                for (; t + 8 <= stop;) {
                    _mm_prefetch(reinterpret_cast<const char*>(x + t + FINITE_BLOCK), _MM_HINT_T0);
                    pair();
                    pair();
                    pair();
                    pair();
                }
                while (t + 2 <= stop) pair();
            } else {
                for (; t + 2 <= stop; t += 2) {
                    double s0 = (x[t] + sum) - x[t - n];
                    double s1 = (x[t + 1] + s0) - x[t + 1 - n];
                    if (sma_needs_guard2(_mm_loadu_pd(x + t - n), _mm_loadu_pd(x + t), _mm_set_pd(s1, s0)) != 0)
                        [[unlikely]] {
                        s0 = sma_guard_run(s0, x[t - n], x[t], x + t + 1 - n, n);
                        s1 = sma_guard_run((x[t + 1] + s0) - x[t + 1 - n], x[t + 1 - n], x[t + 1], x + t + 2 - n, n);
                    }
                    sum = s1;
                    const __m128d q = _mm_div_pd(_mm_set_pd(sum, s0), pv);
                    _mm_storeu_pd(o + t, _mm_sub_pd(_mm_loadu_pd(x + t - shift), q));
                }
            }
            if (t < stop) {
                sum = x[t] + sum;
                sum = sma_guard_run(sum - x[t - n], x[t - n], x[t], x + t + 1 - n, n);
                o[t] = x[t - shift] - sum / pd;
                ++t;
            }
            if (t == e) break;
            double acc = -0.0;
            for (std::size_t i = t + 1 - n; i <= t; ++i) acc = acc + x[i];
            sum = acc;
            since = 0;
            o[t] = x[t - shift] - sum / pd;
            ++t;
        }
    };
    // Blocks while every input is finite; a block whose values (with those
    // leaving in it) are quiet needs no other scan.
    const std::size_t total = in.size();
    std::size_t done = 0;
    while (done < total) {
        const std::size_t e = total - done > FINITE_BLOCK ? done + FINITE_BLOCK : total;
        const std::size_t from = (done > n ? done : n) - n;
        const bool quiet = e > n && sma_quiet_values(x + from, e - from);
        if (!quiet && !all_finite_scan(x + done, e - done)) break;
        block(done, e, quiet);
        done = e;
    }
    // The state the step would have left: the newest min(done, keep) inputs.
    s.window.clear();
    for (std::size_t i = done - (done < keep ? done : keep); i < done; ++i) s.window.push(x[i]);
    s.sum = sum;
    s.since_resum = since;
    if (done >= keep) s.value = o[done - 1];
    return done;
}

}  // namespace

void dpo_batch(DpoState& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
    std::size_t i = s.is_fresh() ? dpo_fresh_route(s, in, out) : 0;
    for (; i < in.size(); ++i) {
        const std::optional<double> v = dpo_update(s, in[i]);
        out[i] = v ? *v : NO_VALUE;
    }
}

}  // namespace qx
