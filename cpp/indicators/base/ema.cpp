#include "indicators/base/ema.hpp"

#include <cmath>
#include <limits>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"
#include "core/simd.hpp"

namespace qx {

Result<EmaState> ema_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    return EmaState::with_period(period);
}

namespace {

// A fresh state: the seed as one summation, then the fused recurrence without
// per-element tests; same operations as the step. Each block's inputs are
// tested beside the recurrence (the test does not wait on the chain); a block
// holding a NaN or an infinity is dropped, and the rows from it on go through
// the step from the state before it.
[[gnu::always_inline]] inline void ema_fresh_route(EmaState& s, std::span<const double> in, std::span<double> out) {
    const std::size_t n = in.size();
    const std::size_t p = s.period;
    const double* x = in.data();
    double* o = out.data();
    const double a = s.alpha;
    const double m = s.one_minus_alpha;
    constexpr double MAX = std::numeric_limits<double>::max();
    double sum = s.seed_sum;
    double v = 0.0;
    std::size_t done = 0;
    // The seed rows, each input tested before it joins the sum.
    for (; done < n && done < p && std::fabs(x[done]) <= MAX; ++done) {
        sum = x[done] + sum;
        o[done] = NO_VALUE;
    }
    if (done == p) {
        v = sum / static_cast<double>(p);
        o[p - 1] = v;
        while (done < n) {
            const std::size_t e = n - done > FINITE_BLOCK ? done + FINITE_BLOCK : n;
            double w = v;
            bool finite = true;
            for (std::size_t i = done; i < e; ++i) {
                finite &= std::fabs(x[i]) <= MAX;
                w = std::fma(a, x[i], w * m);
                o[i] = w;
            }
            if (!finite) break;
            v = w;
            done = e;
        }
    }
    s.seed_sum = sum;
    if (done < p) {
        s.seed_count = done;
    } else {
        s.value = v;
        s.seed_count = p;
        s.seeded = true;
    }
    if (done < n) default_batch(s, in.subspan(done), out.subspan(done), ema_update);
}

}  // namespace

void ema_batch(EmaState& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
    if (in.empty()) return;
    if (s.is_fresh()) {
        run_route([&]() __attribute__((always_inline)) { ema_fresh_route(s, in, out); });
        return;
    }
    default_batch(s, in, out, ema_update);
}

void ema_batch_fast(EmaState& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
    const std::size_t n = in.size();
    const std::size_t p = s.period;
    if (took_exact_batch(s, in, out, p, ema_batch)) return;
    double sum = -0.0;
    for (std::size_t i = 0; i < p; ++i) sum = in[i] + sum;
    fill_warmup_rows(out, p);
    const double f = sum / static_cast<double>(p);
    out[p - 1] = f;
    const double last = kernel_by_level(detail::ema_kernel_scalar, detail::ema_kernel_avx2, in.data(), n, p, s.alpha,
                                        s.one_minus_alpha, f, out.data());
    s.value = last;
    s.seed_sum = sum;
    s.seed_count = p;
    s.seeded = true;
}

namespace detail {

// Blocks of eight with closed forms in powers of m; unfused, each product and
// sum rounded on its own. The AVX2 kernel forms the very same expressions.
double ema_kernel_scalar(const double* x, std::size_t n, std::size_t period, double a, double m, double f,
                         double* out) {
    const double m2 = m * m, m3 = m * m2, m4 = m2 * m2, m5 = m * m4, m6 = m2 * m4, m7 = m3 * m4, m8 = m4 * m4;
    std::size_t i = period;
    for (; i + 8 <= n; i += 8) {
        const double b0 = a * x[i], b1 = a * x[i + 1], b2 = a * x[i + 2], b3 = a * x[i + 3];
        const double b4 = a * x[i + 4], b5 = a * x[i + 5], b6 = a * x[i + 6], b7 = a * x[i + 7];
        const double T0 = b0;
        const double T1 = m * b0 + b1;
        const double T2 = m2 * b0 + (m * b1 + b2);
        const double T3 = m2 * (m * b0 + b1) + (m * b2 + b3);
        const double U0 = b4;
        const double U1 = m * b4 + b5;
        const double U2 = m2 * b4 + (m * b5 + b6);
        const double U3 = m2 * (m * b4 + b5) + (m * b6 + b7);
        out[i] = m * f + T0;
        out[i + 1] = m2 * f + T1;
        out[i + 2] = m3 * f + T2;
        out[i + 3] = m4 * f + T3;
        out[i + 4] = m5 * f + (m * T3 + U0);
        out[i + 5] = m6 * f + (m2 * T3 + U1);
        out[i + 6] = m7 * f + (m3 * T3 + U2);
        const double y7 = m8 * f + (m4 * T3 + U3);
        out[i + 7] = y7;
        f = y7;
    }
    for (; i < n; ++i) {
        f = a * x[i] + m * f;
        out[i] = f;
    }
    return f;
}

}  // namespace detail

}  // namespace qx
