// Simple moving average: the ring window with a running sum that many
// indicators embed.
#pragma once
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/core_error.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"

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
inline std::optional<double> sma_update(SmaState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    if (s.filled == s.period) {
        const double old = s.ring[s.head];
        s.ring[s.head] = x;
        s.sum = x + (s.sum - old);
    } else {
        s.ring[s.head] = x;
        s.sum = x + s.sum;
        s.filled += 1;
    }
    s.head += 1;
    if (s.head == s.period) s.head = 0;
    s.since_resum += 1;
    if (s.since_resum >= 16 * s.period) {
        s.sum = sma_resum(s);
        s.since_resum = 0;
    }
    if (s.filled == s.period) return s.sum / static_cast<double>(s.period);
    return std::nullopt;
}

// A full ring's place, count and sum in locals, for a route that carries an
// embedded average through the rows between two re-summations without the
// step's branches: step(x) is the step's arithmetic on a full ring, and
// resums_next() tells that the next row re-sums (that row takes the step).
// settle() gives the place, count and sum back to the state.
struct SmaFullCursor {
    double* ring;
    std::uint64_t period;
    std::uint64_t head;
    std::uint64_t since;
    double sum;

    bool resums_next() const { return since + 1 >= 16 * period; }
    [[gnu::always_inline]] double step(double x) {
        const double old = ring[head];
        ring[head] = x;
        sum = x + (sum - old);
        head = head + 1 == period ? 0 : head + 1;
        since += 1;
        return sum / static_cast<double>(period);
    }
    void settle(SmaState& s) const {
        s.head = head;
        s.since_resum = since;
        s.sum = sum;
    }
};
// Only on a full window.
inline SmaFullCursor sma_full_cursor(SmaState& s) {
    if (s.filled != s.period || s.period == 0) internal_error("the average's window is not full");
    return {s.ring.data(), s.period, s.head, s.since_resum, s.sum};
}

namespace detail {

// From a fresh state over finite input: the same sums in the same order as the
// step, without its per-element branches. From a fresh state the ring slot a
// value leaves holds the input `period` places back, so the route reads it
// there (from the source again) and the ring is written once, when the route
// stops. The input is taken block by block; the route stops at the first block
// that holds a NaN or an infinity, and the caller takes the rows from there on
// through the step. A block with warm-up rows is scanned before it is
// computed; a later block is checked while it is computed (a sum of x * 0 over
// its rows, +-0 while every input is finite, NaN from a NaN or an infinity
// on), so the input is read once, and a block that fails leaves the sum and
// the count as they were at its start. Gives the number of rows applied.
//
// The source gives value j as src.at(j), values j, j + 1 as src.pair(j),
// value j alone in lane 0 as src.one(j), and src.all_finite(i, len) tells
// whether values i .. i + len are all finite; the same j must always give the
// same double.
template <class Src>
[[gnu::always_inline]] inline std::size_t sma_fresh_rows(SmaState& s, const Src& src, std::size_t n, double* o) {
    const std::size_t p = s.period;
    const std::size_t lap16 = 16 * p;
    const double pd = static_cast<double>(p);
    const __m128d pv = _mm_set1_pd(pd);
    const __m128d zero = _mm_setzero_pd();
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
                chk = _mm_add_pd(chk, _mm_mul_pd(src.pair(j), zero));
                const double t0 = (sum - src.at(j - p)) + src.at(j);
                sum = (t0 - src.at(j + 1 - p)) + src.at(j + 1);
                _mm_storeu_pd(o + j, _mm_div_pd(_mm_set_pd(sum, t0), pv));
            }
            if (j < end) {
                chk = _mm_add_pd(chk, _mm_mul_pd(src.one(j), zero));
                sum = (sum - src.at(j - p)) + src.at(j);
                o[j] = sum / pd;
            }
            i += len;
            since += len;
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

    std::size_t done = 0;
    while (done < n) {
        const std::size_t e = n - done > FINITE_BLOCK ? done + FINITE_BLOCK : n;
        std::size_t i = done;
        __m128d chk = zero;
        if (i < p) {
            if (!src.all_finite(i, e - i)) break;
            // Lap 0: warm-up; one lap is shorter than 16 * p, so no re-summation.
            for (; i < e && i < p; ++i) {
                sum = src.at(i) + sum;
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
    for (std::size_t k = done - warm; k < done; ++k) s.ring[k % p] = src.at(k);
    s.filled = warm;
    s.sum = sum;
    s.head = done % p;
    s.since_resum = since;
    return done;
}

// Kernel body shared by the scalar and AVX2 levels: writes outputs period-1 .. n-1.
void sma_kernel_scalar(const double* x, std::size_t n, std::size_t period, double* out);
void sma_kernel_avx2(const double* x, std::size_t n, std::size_t period, double* out);
}  // namespace detail

}  // namespace qx
