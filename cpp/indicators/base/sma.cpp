#include "indicators/base/sma.hpp"

#include <emmintrin.h>

#include <algorithm>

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

// The input column as the fresh route's source.
struct SmaColumn {
    const double* x;
    double at(std::size_t j) const { return x[j]; }
    __m128d pair(std::size_t j) const { return _mm_loadu_pd(x + j); }
    __m128d one(std::size_t j) const { return _mm_load_sd(x + j); }
    bool all_finite(std::size_t i, std::size_t len) const { return all_finite_scan(x + i, len); }
};

void sma_fresh_route(SmaState& s, std::span<const double> in, std::span<double> out) {
    const std::size_t done = detail::sma_fresh_rows(s, SmaColumn{in.data()}, in.size(), out.data());
    if (done < in.size()) default_batch(s, in.subspan(done), out.subspan(done), sma_update);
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
    if (p == 1) {
        // The mean of one value is that value: no sum is carried from row to
        // row, so nothing a huge value leaves behind reaches the next rows.
        std::copy(in.begin(), in.end(), out.begin());
    } else {
        kernel_by_level(detail::sma_kernel_scalar, detail::sma_kernel_avx2, in.data(), n, p, out.data());
    }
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
