#include "indicators/moving_averages/dema_tema.hpp"

#include <algorithm>
#include <cmath>

#include "core/batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"
#include "core/simd.hpp"

namespace qx {

Result<DemaState> dema_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    return DemaState::with_period(period);
}

Result<TemaState> tema_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    return TemaState::with_period(period);
}

std::optional<double> dema_update(DemaState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    const auto e1 = ema_update(s.ema1, x);
    if (!e1 || !is_finite(*e1)) return std::nullopt;
    const auto e2 = ema_update(s.ema2, *e1);
    if (!e2) return std::nullopt;
    return (*e1 + *e1) - *e2;
}

std::optional<double> tema_update(TemaState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    const auto e1 = ema_update(s.ema1, x);
    if (!e1 || !is_finite(*e1)) return std::nullopt;
    const auto e2 = ema_update(s.ema2, *e1);
    if (!e2 || !is_finite(*e2)) return std::nullopt;
    const auto e3 = ema_update(s.ema3, *e2);
    if (!e3) return std::nullopt;
    return ((3.0 * *e1) - (3.0 * *e2)) + *e3;
}

void dema_batch(DemaState& s, std::span<const double> in, std::span<double> out) {
    default_batch(s, in, out, dema_update);
}

void tema_batch(TemaState& s, std::span<const double> in, std::span<double> out) {
    default_batch(s, in, out, tema_update);
}

namespace {

constexpr std::size_t BLOCK = 512;

double exp_blocks(const double* x, std::size_t n, const detail::ExpPowers& p, double e, double* out) {
    if (simd_level() == SimdLevel::Scalar) return detail::exp_blocks_scalar(x, n, p, e, out);
    return detail::exp_blocks_avx2(x, n, p, e, out);
}

}  // namespace

void dema_batch_fast(DemaState& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
    const std::size_t n = in.size();
    const std::size_t p = s.period;
    const std::size_t warm = 2 * p - 1;
    if (n < warm || !s.is_fresh() || !fast_eligible(in)) {
        dema_batch(s, in, out);
        return;
    }
    const double a = s.ema1.alpha;
    const double d = s.ema1.one_minus_alpha;
    const double pd = static_cast<double>(p);
    // The seeds, exactly as the step forms them.
    double sum = -0.0;
    for (std::size_t j = 0; j < p; ++j) sum = in[j] + sum;
    double e1 = sum / pd;
    double seed2 = -0.0 + e1;
    for (std::size_t j = p; j < warm; ++j) {
        e1 = std::fma(a, in[j], d * e1);
        seed2 = e1 + seed2;
    }
    double e2 = seed2 / pd;
    for (std::size_t j = 0; j + 1 < warm; ++j) out[j] = NO_VALUE;
    out[warm - 1] = (e1 + e1) - e2;

    const detail::ExpPowers pw = detail::exp_powers(a, d);
    double b1[BLOCK], b2[BLOCK];
    for (std::size_t i = warm; i < n; i += BLOCK) {
        const std::size_t len = std::min(BLOCK, n - i);
        e1 = exp_blocks(in.data() + i, len, pw, e1, b1);
        e2 = exp_blocks(b1, len, pw, e2, b2);
        for (std::size_t k = 0; k < len; ++k) out[i + k] = (b1[k] + b1[k]) - b2[k];
    }
    s.ema1.value = e1;
    s.ema1.seeded = true;
    s.ema2.value = e2;
    s.ema2.seeded = true;
}

void tema_batch_fast(TemaState& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
    const std::size_t n = in.size();
    const std::size_t p = s.period;
    const std::size_t warm = 3 * p - 2;
    if (n < warm || !s.is_fresh() || !fast_eligible(in)) {
        tema_batch(s, in, out);
        return;
    }
    const double a = s.ema1.alpha;
    const double d = s.ema1.one_minus_alpha;
    const double pd = static_cast<double>(p);
    double sum = -0.0;
    for (std::size_t j = 0; j < p; ++j) sum = in[j] + sum;
    double e1 = sum / pd;
    double seed2 = -0.0 + e1;
    const std::size_t second = 2 * p - 1;
    for (std::size_t j = p; j < second; ++j) {
        e1 = std::fma(a, in[j], d * e1);
        seed2 = e1 + seed2;
    }
    double e2 = seed2 / pd;
    double seed3 = -0.0 + e2;
    for (std::size_t j = second; j < warm; ++j) {
        e1 = std::fma(a, in[j], d * e1);
        e2 = std::fma(a, e1, d * e2);
        seed3 = e2 + seed3;
    }
    double e3 = seed3 / pd;
    for (std::size_t j = 0; j + 1 < warm; ++j) out[j] = NO_VALUE;
    out[warm - 1] = e3 + (3.0 * e1 - 3.0 * e2);

    const detail::ExpPowers pw = detail::exp_powers(a, d);
    double b1[BLOCK], b2[BLOCK], b3[BLOCK];
    for (std::size_t i = warm; i < n; i += BLOCK) {
        const std::size_t len = std::min(BLOCK, n - i);
        e1 = exp_blocks(in.data() + i, len, pw, e1, b1);
        e2 = exp_blocks(b1, len, pw, e2, b2);
        e3 = exp_blocks(b2, len, pw, e3, b3);
        for (std::size_t k = 0; k < len; ++k) out[i + k] = b3[k] + (3.0 * b1[k] - 3.0 * b2[k]);
    }
    s.ema1.value = e1;
    s.ema1.seeded = true;
    s.ema2.value = e2;
    s.ema2.seeded = true;
    s.ema3.value = e3;
    s.ema3.seeded = true;
}

namespace detail {

ExpPowers exp_powers(double a, double d) {
    ExpPowers p;
    p.a = a;
    p.d = d;
    p.d2 = d * d;
    p.d4 = p.d2 * p.d2;
    p.d3 = d * p.d2;
    p.d8 = p.d4 * p.d4;
    p.d5 = d * p.d4;
    p.d6 = p.d2 * p.d4;
    p.d7 = p.d3 * p.d4;
    return p;
}

// Lane by lane the AVX2 kernel: s_k = y_k + d y_(k-1), t_k = s_k + d2 s_(k-2),
// with d x 0 added where a lane has no neighbour.
double exp_blocks_scalar(const double* x, std::size_t n, const ExpPowers& p, double e, double* out) {
    const double a = p.a, d = p.d, d2 = p.d2;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        double t[8];
        for (int g = 0; g < 2; ++g) {
            const double* xs = x + i + 4 * g;
            const double y0 = a * xs[0], y1 = a * xs[1], y2 = a * xs[2], y3 = a * xs[3];
            const double s0 = y0 + d * 0.0, s1 = y1 + d * y0, s2 = y2 + d * y1, s3 = y3 + d * y2;
            t[4 * g + 0] = s0 + d2 * 0.0;
            t[4 * g + 1] = s1 + d2 * 0.0;
            t[4 * g + 2] = s2 + d2 * s0;
            t[4 * g + 3] = s3 + d2 * s1;
        }
        const double c = t[3];
        t[4] = t[4] + p.d * c;
        t[5] = t[5] + p.d2 * c;
        t[6] = t[6] + p.d3 * c;
        t[7] = t[7] + p.d4 * c;
        const double carried = e * p.d8 + t[7];
        out[i + 0] = t[0] + p.d * e;
        out[i + 1] = t[1] + p.d2 * e;
        out[i + 2] = t[2] + p.d3 * e;
        out[i + 3] = t[3] + p.d4 * e;
        out[i + 4] = t[4] + p.d5 * e;
        out[i + 5] = t[5] + p.d6 * e;
        out[i + 6] = t[6] + p.d7 * e;
        out[i + 7] = t[7] + p.d8 * e;
        e = carried;
    }
    for (; i < n; ++i) {
        e = d * e + a * x[i];
        out[i] = e;
    }
    return e;
}

}  // namespace detail

}  // namespace qx
