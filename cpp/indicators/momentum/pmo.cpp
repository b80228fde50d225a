#include "indicators/momentum/pmo.hpp"

#include <immintrin.h>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/simd.hpp"
#include "indicators/momentum/local_batch.hpp"
#include "indicators/moving_averages/ema_wave.hpp"

namespace qx {

Result<PmoState> pmo_state_new(std::uint64_t smoothing1, std::uint64_t smoothing2) {
    if (smoothing1 == 0 || smoothing2 == 0) return CoreError::period_zero();
    if (smoothing1 < 2 || smoothing2 < 2) return CoreError::invalid_period("PMO smoothing periods must be >= 2");
    PmoState s;
    s.first = EmaState::with_alpha(1, 2.0 / static_cast<double>(smoothing1));
    s.second = EmaState::with_alpha(1, 2.0 / static_cast<double>(smoothing2));
    s.smoothing1 = smoothing1;
    s.smoothing2 = smoothing2;
    return s;
}

namespace {

using detail::EMA_WAVE_MAX_ROWS;

bool pmo_ready(const PmoState& s) { return s.previous_input.has_value() && s.second.seeded; }

// Rows of rates formed ahead of the recurrences, four at a time.
constexpr std::size_t RATE_LEAD = 8;

// Rows [i, i + 4) (i >= 1) of the rates against the price before, into kr;
// a non-finite input shows in bad.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void pmo_rate4(const double* x, double* kr, std::size_t i,
                                                                        __m256d& bad) {
    const __m256d xv = _mm256_loadu_pd(x + i), pv = _mm256_loadu_pd(x + i - 1);
    const __m256d r = _mm256_mul_pd(_mm256_add_pd(_mm256_div_pd(xv, pv), _mm256_set1_pd(-1.0)), _mm256_set1_pd(100.0));
    _mm256_storeu_pd(kr + i, _mm256_andnot_pd(_mm256_cmp_pd(pv, _mm256_setzero_pd(), _CMP_EQ_OQ), r));
    bad = _mm256_add_pd(bad, detail::ema_wave_nonfinite(xv));
}

// Rows [b, e) (b >= 1) likewise, four at a time, the rest one by one.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void pmo_rates(const double* x, double* kr, std::size_t b,
                                                                        std::size_t e, __m256d& bad) {
    std::size_t i = b;
    for (; i + 4 <= e; i += 4) pmo_rate4(x, kr, i, bad);
    for (; i < e; ++i) {
        kr[i] = x[i - 1] == 0.0 ? 0.0 : ((x[i] / x[i - 1]) + (-1.0)) * 100.0;
        bad = _mm256_add_pd(bad, detail::ema_wave_nonfinite(_mm256_set1_pd(x[i])));
    }
}

// Rows [0, n) (n >= 1) of the two seeded averages v = {first, second}: the
// two recurrences, the second fed ten times the first, each carried through a
// multiply and a fused multiply-add of its own, with each row's rate against
// the price before it (prev for row 0) formed four rows at a time, RATE_LEAD
// rows ahead, into kr (n doubles), its division off both chains. False when
// an input or a row is not finite: a rate, an average or a scaled average
// that overflowed reaches the row (alpha > 0), while a zero previous price
// gives the rate 0.0 whatever the input.
[[gnu::target("avx2,fma"), gnu::noinline]] bool pmo_wave_rows(const double f[4], double v[2], double& prev,
                                                                const double* x, double* o, std::size_t n,
                                                                double* kr) {
    const double a1 = f[0], m1 = f[1], a2 = f[2], m2 = f[3];
    __m256d bad = _mm256_setzero_pd();
    kr[0] = prev == 0.0 ? 0.0 : ((x[0] / prev) + (-1.0)) * 100.0;
    bad = _mm256_add_pd(bad, detail::ema_wave_nonfinite(_mm256_set1_pd(x[0])));
    // Rows [1, ahead) first, and the last (n - ahead) % 4 rows, so that the
    // loop forms four rows at a time until it reaches them.
    std::size_t ahead = n < RATE_LEAD + 1 ? n : RATE_LEAD + 1;
    const std::size_t tail = n - (n - ahead) % 4;
    pmo_rates(x, kr, 1, ahead, bad);
    pmo_rates(x, kr, tail, n, bad);
    double e1 = v[0], e2 = v[1], rows = 0.0;
    for (std::size_t t = 0; t < n; ++t) {
        if (ahead < tail && ahead <= t + RATE_LEAD) {
            pmo_rate4(x, kr, ahead, bad);
            ahead += 4;
        }
        e1 = std::fma(a1, kr[t], e1 * m1);
        e2 = std::fma(a2, 10.0 * e1, e2 * m2);
        o[t] = e2;
        rows = rows + (e2 - e2);
    }
    v[0] = e1;
    v[1] = e2;
    prev = x[n - 1];
    return rows == 0.0 && _mm256_movemask_pd(_mm256_cmp_pd(bad, bad, _CMP_UNORD_Q)) == 0;
}

}  // namespace

// Once both averages are seeded, blocks of input run the two fused
// recurrences alone on processors with fused multiply-add instructions (see
// ema_wave_batch); a block with a non-finite input, rate or average is
// computed again by the step. Elsewhere the step over locals.
void pmo_batch(PmoState& s, std::span<const double> in, std::span<double> out) {
    if (simd_level() != SimdLevel::Scalar) {
        alignas(32) double keep[EMA_WAVE_MAX_ROWS];  // 4 KiB: no allocation per call
        return run_route([&] {
            detail::ema_wave_batch(
                s, in, out, inline_step<pmo_update>, [](const PmoState& t) { return pmo_ready(t); },
                [&](PmoState& st, const double* x, double* o, std::size_t b, std::size_t e) {
                    const double f[4] = {st.first.alpha, st.first.one_minus_alpha, st.second.alpha,
                                         st.second.one_minus_alpha};
                    double v[2] = {st.first.value, st.second.value};
                    double prev = *st.previous_input;
                    const bool ok = detail::ema_wave_pieces(
                        [&](double* es, const double* xi, double* oi, std::size_t len, double* k) {
                            return pmo_wave_rows(f, es, prev, xi, oi, len, k);
                        },
                        v, x, o, b, e, keep);
                    st.first.value = v[0];
                    st.second.value = v[1];
                    st.previous_input = prev;
                    st.last_output = o[e - 1];
                    return ok;
                });
        });
    }
    detail::local_batch<PmoState, pmo_update>(s, in, out);
}

}  // namespace qx
