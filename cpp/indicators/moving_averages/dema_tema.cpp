#include "indicators/moving_averages/dema_tema.hpp"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"
#include "core/simd.hpp"
#include "indicators/moving_averages/ema_wave.hpp"

namespace qx {

Result<DemaState> dema_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    return DemaState::with_period(period);
}

Result<TemaState> tema_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    return TemaState::with_period(period);
}

namespace {

using detail::EMA_WAVE_MAX_ROWS;

// Rows [0, n) (n >= EMA_WAVE_MIN_ROWS) of DEMA's two seeded stages e[0..1]
// (factors a and m) through the wavefront, then (e1 + e1) - e2 per row, four
// rows at a time; false when a row is not finite. keep holds 2 n doubles.
[[gnu::target("avx2,fma"), gnu::noinline]] bool dema_wave_rows(double a, double m, double* e, const double* x,
                                                                 double* o, std::size_t n, double* keep) {
    detail::ema_wave_stages<2>(a, m, e, x, n, keep);
    const double* k1 = keep;
    const double* k2 = keep + n;
    __m256d bad = _mm256_setzero_pd();
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d e1 = _mm256_loadu_pd(k1 + i);
        const __m256d r = _mm256_sub_pd(_mm256_add_pd(e1, e1), _mm256_loadu_pd(k2 + i));
        _mm256_storeu_pd(o + i, r);
        bad = _mm256_add_pd(bad, detail::ema_wave_nonfinite(r));
    }
    bool ok = _mm256_movemask_pd(_mm256_cmp_pd(bad, bad, _CMP_UNORD_Q)) == 0;
    for (; i < n; ++i) {
        o[i] = (k1[i] + k1[i]) - k2[i];
        ok = ok && is_finite(o[i]);
    }
    return ok;
}

// TEMA's three stages likewise, then ((3 e1) - (3 e2)) + e3 per row. keep
// holds 3 n doubles.
[[gnu::target("avx2,fma"), gnu::noinline]] bool tema_wave_rows(double a, double m, double* e, const double* x,
                                                                 double* o, std::size_t n, double* keep) {
    detail::ema_wave_stages<3>(a, m, e, x, n, keep);
    const double* k1 = keep;
    const double* k2 = keep + n;
    const double* k3 = keep + 2 * n;
    const __m256d three = _mm256_set1_pd(3.0);
    __m256d bad = _mm256_setzero_pd();
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d d = _mm256_sub_pd(_mm256_mul_pd(three, _mm256_loadu_pd(k1 + i)),
                                        _mm256_mul_pd(three, _mm256_loadu_pd(k2 + i)));
        const __m256d r = _mm256_add_pd(d, _mm256_loadu_pd(k3 + i));
        _mm256_storeu_pd(o + i, r);
        bad = _mm256_add_pd(bad, detail::ema_wave_nonfinite(r));
    }
    bool ok = _mm256_movemask_pd(_mm256_cmp_pd(bad, bad, _CMP_UNORD_Q)) == 0;
    for (; i < n; ++i) {
        o[i] = ((3.0 * k1[i]) - (3.0 * k2[i])) + k3[i];
        ok = ok && is_finite(o[i]);
    }
    return ok;
}

}  // namespace

// Once every stage is seeded, blocks of finite input run the stages' fused
// recurrences alone: as a wavefront on processors with fused multiply-add
// instructions (see ema_wave_batch), otherwise through warm_then_steady. A
// stage that overflows shows in the rows and sends its block back through the
// step.
void dema_batch(DemaState& s, std::span<const double> in, std::span<double> out) {
    const auto ready = [](const DemaState& st) { return st.ema2.seeded; };
    if (simd_level() != SimdLevel::Scalar) {
        static constexpr EmaState DemaState::* STAGES[] = {&DemaState::ema1, &DemaState::ema2};
        return detail::same_period_wave_batch(s, in, out, inline_step<dema_update>, ready, STAGES, dema_wave_rows);
    }
    run_route([&] {
        warm_then_steady<1>(
            s, in, out, inline_step<dema_update>, ready,
            [](DemaState& st, const double* x, double* o, std::size_t b, std::size_t e) {
                const double a1 = st.ema1.alpha, m1 = st.ema1.one_minus_alpha;
                const double a2 = st.ema2.alpha, m2 = st.ema2.one_minus_alpha;
                double e1 = st.ema1.value, e2 = st.ema2.value;
                for (std::size_t i = b; i < e; ++i) {
                    e1 = std::fma(a1, x[i], e1 * m1);
                    e2 = std::fma(a2, e1, e2 * m2);
                    o[i] = (e1 + e1) - e2;
                }
                st.ema1.value = e1;
                st.ema2.value = e2;
            });
    });
}

void tema_batch(TemaState& s, std::span<const double> in, std::span<double> out) {
    const auto ready = [](const TemaState& st) { return st.ema3.seeded; };
    if (simd_level() != SimdLevel::Scalar) {
        static constexpr EmaState TemaState::* STAGES[] = {&TemaState::ema1, &TemaState::ema2, &TemaState::ema3};
        return detail::same_period_wave_batch(s, in, out, inline_step<tema_update>, ready, STAGES, tema_wave_rows);
    }
    run_route([&] {
        warm_then_steady<1>(
            s, in, out, inline_step<tema_update>, ready,
            [](TemaState& st, const double* x, double* o, std::size_t b, std::size_t e) {
                const double a1 = st.ema1.alpha, m1 = st.ema1.one_minus_alpha;
                const double a2 = st.ema2.alpha, m2 = st.ema2.one_minus_alpha;
                const double a3 = st.ema3.alpha, m3 = st.ema3.one_minus_alpha;
                double e1 = st.ema1.value, e2 = st.ema2.value, e3 = st.ema3.value;
                for (std::size_t i = b; i < e; ++i) {
                    e1 = std::fma(a1, x[i], e1 * m1);
                    e2 = std::fma(a2, e1, e2 * m2);
                    e3 = std::fma(a3, e2, e3 * m3);
                    o[i] = ((3.0 * e1) - (3.0 * e2)) + e3;
                }
                st.ema1.value = e1;
                st.ema2.value = e2;
                st.ema3.value = e3;
            });
    });
}

namespace {

constexpr std::size_t BLOCK = 512;

double exp_blocks(const double* x, std::size_t n, const detail::ExpPowers& p, double e, double* out) {
    return kernel_by_level(detail::exp_blocks_scalar, detail::exp_blocks_avx2, x, n, p, e, out);
}

// The vector path of a chain of K averages of one period. Every stage is seeded
// exactly as the step seeds it: with the mean of the previous stage's first p
// values, so stage k completes at row (k + 1)(p - 1) and the first output row
// is K (p - 1). Then the blocked scheme runs stage after stage, BLOCK rows at a
// time, and `combine(e)` forms a row from the K stage values. Afterwards every
// stage is seeded with its last value.
template <std::size_t K, class Combine>
void chain_batch_fast(const std::array<EmaState*, K>& stages, std::span<const double> in, std::span<double> out,
                      Combine combine) {
    const std::size_t n = in.size();
    const std::size_t p = stages[0]->period;
    const std::size_t warm = K * (p - 1) + 1;
    const double a = stages[0]->alpha;
    const double d = stages[0]->one_minus_alpha;
    const double pd = static_cast<double>(p);
    std::array<double, K> e{};
    double sum = -0.0;
    for (std::size_t j = 0; j < p; ++j) sum = in[j] + sum;
    e[0] = sum / pd;
    for (std::size_t k = 1; k < K; ++k) {
        double seed = -0.0 + e[k - 1];
        for (std::size_t j = k * (p - 1) + 1; j < (k + 1) * (p - 1) + 1; ++j) {
            e[0] = std::fma(a, in[j], d * e[0]);
            for (std::size_t m = 1; m < k; ++m) e[m] = std::fma(a, e[m - 1], d * e[m]);
            seed = e[k - 1] + seed;
        }
        e[k] = seed / pd;
    }
    fill_warmup_rows(out, warm);
    out[warm - 1] = combine(e);

    const detail::ExpPowers pw = detail::exp_powers(a, d);
    double b[K][BLOCK];
    std::array<double, K> row;
    for (std::size_t i = warm; i < n; i += BLOCK) {
        const std::size_t len = std::min(BLOCK, n - i);
        const double* src = in.data() + i;
        for (std::size_t k = 0; k < K; ++k) {
            e[k] = exp_blocks(src, len, pw, e[k], b[k]);
            src = b[k];
        }
        for (std::size_t r = 0; r < len; ++r) {
            for (std::size_t k = 0; k < K; ++k) row[k] = b[k][r];
            out[i + r] = combine(row);
        }
    }
    for (std::size_t k = 0; k < K; ++k) {
        stages[k]->value = e[k];
        stages[k]->seeded = true;
    }
}

}  // namespace

void dema_batch_fast(DemaState& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
    if (took_exact_batch(s, in, out, 2 * s.period - 1, dema_batch)) return;
    chain_batch_fast<2>({&s.ema1, &s.ema2}, in, out,
                        [](const std::array<double, 2>& e) { return (e[0] + e[0]) - e[1]; });
}

void tema_batch_fast(TemaState& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
    if (took_exact_batch(s, in, out, 3 * s.period - 2, tema_batch)) return;
    chain_batch_fast<3>({&s.ema1, &s.ema2, &s.ema3}, in, out,
                        [](const std::array<double, 3>& e) { return e[2] + (3.0 * e[0] - 3.0 * e[1]); });
}


}  // namespace qx
