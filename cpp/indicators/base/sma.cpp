#include "indicators/base/sma.hpp"

#include <emmintrin.h>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"
#include "core/simd.hpp"

namespace qx {

Result<SmaState> sma_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    SmaState s;
    s.ring.assign(period, 0.0);
    s.ring_len = period;
    s.period = period;
    return s;
}

double sma_resum(const SmaState& s) {
    double acc = -0.0;
    for (std::uint64_t i = s.head; i < s.period; ++i) acc += s.ring[i];
    for (std::uint64_t i = 0; i < s.head; ++i) acc += s.ring[i];
    return acc;
}

namespace {

// From a fresh state over finite input: the same sums in the same order as the
// step, without its per-element branches. From a fresh state the ring slot a
// value leaves holds the input `period` places back, so the route reads it
// there and the ring is written once, when the route stops. The input is taken
// block by block; the rows from the first block that holds a NaN or an
// infinity on go through the step. A block with warm-up rows is scanned before
// it is computed; a later block is checked while it is computed (a sum of
// x * 0 over its rows, +-0 while every input is finite, NaN from a NaN or an
// infinity on), so the input is read once, and a block that fails leaves the
// sum and the count as they were at its start.
void sma_fresh_route(SmaState& s, std::span<const double> in, std::span<double> out) {
    const std::size_t n = in.size();
    const std::size_t p = s.period;
    const std::size_t lap16 = 16 * p;
    const double pd = static_cast<double>(p);
    const __m128d pv = _mm_set1_pd(pd);
    const __m128d zero = _mm_setzero_pd();
    const double* x = in.data();
    double* o = out.data();
    double sum = s.sum;
    std::size_t since = 0;  // accepted updates since the last re-summation

    // Rows [i, e) of full laps. The laps between two re-summations run as one
    // loop: a re-summation falls only at the end of the sixteenth full lap,
    // when since reaches 16 * p.
    const auto steady = [&](std::size_t i, std::size_t e, __m128d& chk) __attribute__((always_inline)) {
        while (i < e) {
            const std::size_t to_resum = lap16 - since;
            const std::size_t len = (e - i) < to_resum ? (e - i) : to_resum;
            // Two rows at a time, their divisions as one packed division (each
            // lane rounds as the scalar division does).
            const std::size_t end = i + len;
            std::size_t j = i;
            for (; j + 2 <= end; j += 2) {
                chk = _mm_add_pd(chk, _mm_mul_pd(_mm_loadu_pd(x + j), zero));
                const double t0 = (sum - x[j - p]) + x[j];
                sum = (t0 - x[j + 1 - p]) + x[j + 1];
                _mm_storeu_pd(o + j, _mm_div_pd(_mm_set_pd(sum, t0), pv));
            }
            if (j < end) {
                chk = _mm_add_pd(chk, _mm_mul_pd(_mm_load_sd(x + j), zero));
                sum = (sum - x[j - p]) + x[j];
                o[j] = sum / pd;
            }
            i += len;
            since += len;
            if (since >= lap16) {
                // The last full lap leaves the write position at slot 0: the
                // ring holds x[i - p .. i) from the oldest to the newest.
                double acc = -0.0;
                for (std::size_t k = i - p; k < i; ++k) acc += x[k];
                sum = acc;
                since = 0;
                o[i - 1] = sum / pd;
            }
        }
    };

    std::size_t done = 0;
    while (done < n) {
        const std::size_t e = n - done > FINITE_BLOCK ? done + FINITE_BLOCK : n;
        std::size_t i = done;
        __m128d chk = zero;
        if (i < p) {
            if (!all_finite_scan(x + i, e - i)) break;
            // Lap 0: warm-up; one lap is shorter than 16 * p, so no re-summation.
            for (; i < e && i < p; ++i) {
                sum = x[i] + sum;
                o[i] = NO_VALUE;
            }
            since = i;
            if (i == p) o[p - 1] = sum / pd;
            steady(i, e, chk);
        } else {
            const double sum0 = sum;
            const std::size_t since0 = since;
            steady(i, e, chk);
            if (_mm_movemask_pd(_mm_cmpunord_pd(chk, chk)) != 0) {
                sum = sum0;
                since = since0;
                break;
            }
        }
        done = e;
    }
    const std::size_t warm = done < p ? done : p;
    for (std::size_t k = done - warm; k < done; ++k) s.ring[k % p] = x[k];
    s.filled = warm;
    s.sum = sum;
    s.head = done % p;
    s.since_resum = since;
    if (done < n) default_batch(s, in.subspan(done), out.subspan(done), sma_update);
}

}  // namespace

void sma_batch(SmaState& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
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
    if (took_exact_batch(s, in, out, p, sma_batch)) return;
    fill_warmup_rows(out, p);
    kernel_by_level(detail::sma_kernel_scalar, detail::sma_kernel_avx2, in.data(), n, p, out.data());
    // Rebuild the stream state from the tail of the input.
    for (std::size_t i = n - p; i < n; ++i) s.ring[i % p] = in[i];
    s.head = n % p;
    s.filled = p;
    s.sum = sma_resum(s);
    s.since_resum = 0;
}

namespace detail {

// Eight interleaved lane sums, the next four into lanes 0-3 when p mod 8 >= 4,
// lanes folded pairwise, then the rest one by one.
double sma_window_sum(const double* w, std::size_t p) {
    double lane[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    const std::size_t full8 = p / 8 * 8;
    for (std::size_t k = 0; k < full8; ++k) lane[k % 8] += w[k];
    std::size_t k = full8;
    if (p % 8 >= 4) {
        for (std::size_t j = 0; j < 4; ++j) lane[j] += w[k + j];
        k += 4;
    }
    const double s = ((lane[0] + lane[1]) + (lane[2] + lane[3])) + ((lane[4] + lane[5]) + (lane[6] + lane[7]));
    double acc = s;
    for (; k < p; ++k) acc += w[k];
    return acc;
}

void sma_kernel_scalar(const double* x, std::size_t n, std::size_t p, double* out) {
    const double r = 1.0 / static_cast<double>(p);
    const std::size_t lap = 16 * p;
    for (std::size_t t0 = p - 1; t0 < n; t0 += lap) {
        double S = sma_window_sum(x + t0 + 1 - p, p);
        out[t0] = S * r;
        const std::size_t end = (t0 + lap < n) ? t0 + lap : n;
        std::size_t t = t0 + 1;
        for (; t + 4 <= end; t += 4) {
            const double d0 = x[t] - x[t - p], d1 = x[t + 1] - x[t + 1 - p];
            const double d2 = x[t + 2] - x[t + 2 - p], d3 = x[t + 3] - x[t + 3 - p];
            const double P0 = d0, P1 = d0 + d1, P2 = d0 + (d1 + d2), P3 = (d0 + d1) + (d2 + d3);
            out[t] = (S + P0) * r;
            out[t + 1] = (S + P1) * r;
            out[t + 2] = (S + P2) * r;
            out[t + 3] = (S + P3) * r;
            S = S + P3;
        }
        for (; t < end; ++t) {
            S = S + (x[t] - x[t - p]);
            out[t] = S * r;
        }
    }
}

}  // namespace detail

}  // namespace qx
