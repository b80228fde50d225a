#include "indicators/momentum/trix.hpp"

#include <immintrin.h>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/period.hpp"
#include "core/simd.hpp"
#include "indicators/moving_averages/ema_wave.hpp"

namespace qx {

Result<TrixState> trix_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    TrixState s;
    s.e1 = EmaState::with_period(period);
    s.e2 = EmaState::with_period(period);
    s.e3 = EmaState::with_period(period);
    s.period = period;
    return s;
}

namespace {

using detail::EMA_WAVE_MAX_ROWS;

bool trix_ready(const TrixState& s) { return s.e3.seeded && s.previous.has_value(); }

// Rows of the rates formed beside the wavefront trail the third stage by this
// many rows, so that the values they load have left the store buffer.
constexpr std::size_t RATE_LAG = 32;

// Rows [i, i + 4) (i >= 1) of the rates against the triple average of the
// row before, from the third stage kept per row (k3); a non-finite stage
// value shows in bad.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void trix_rates4(const double* k3, double* o, std::size_t i,
                                                                          __m256d& bad) {
    const __m256d v = _mm256_loadu_pd(k3 + i);
    const __m256d p = _mm256_loadu_pd(k3 + i - 1);
    const __m256d r = _mm256_div_pd(_mm256_mul_pd(_mm256_sub_pd(v, p), _mm256_set1_pd(100.0)), p);
    _mm256_storeu_pd(o + i, _mm256_andnot_pd(_mm256_cmp_pd(p, _mm256_setzero_pd(), _CMP_EQ_OQ), r));
    bad = _mm256_add_pd(bad, detail::ema_wave_nonfinite(v));
}

// Rows [b, e) (b >= 1) likewise, four at a time, the rest one by one.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void trix_rates(const double* k3, double* o, std::size_t b,
                                                                         std::size_t e, __m256d& bad) {
    std::size_t i = b;
    for (; i + 4 <= e; i += 4) trix_rates4(k3, o, i, bad);
    for (; i < e; ++i) {
        o[i] = trix_rate(k3[i], k3[i - 1]);
        bad = _mm256_add_pd(bad, detail::ema_wave_nonfinite(_mm256_set1_pd(k3[i])));
    }
}

// Rows [0, n) (n >= EMA_WAVE_MIN_ROWS) of the three seeded stages e[0..2]
// (one period, so the same factors a and m) through the wavefront, then each
// row's rate against the triple average before it (prev, then the kept third
// stage). The rates run four rows at a time beside the wavefront, RATE_LAG
// rows behind the third stage, and the rows left after it. False when a
// third-stage value is not finite: a non-finite input or an overflowed stage
// reaches it (alpha > 0), while a row's rate may hide it (0.0 when the
// previous average is zero). keep holds 3 n doubles.
[[gnu::target("avx2,fma"), gnu::noinline]] bool trix_wave_rows(double a, double m, double* e, double& prev,
                                                                 const double* x, double* o, std::size_t n,
                                                                 double* keep) {
    const double* k3 = keep + 2 * n;
    __m256d bad = _mm256_setzero_pd();
    std::size_t done = 1;  // rates formed for rows [1, done)
    // At step t the third stage has reached row t - 2.
    detail::ema_wave_stages<3>(a, m, e, x, n, keep, [&](std::size_t t) __attribute__((target("avx2,fma"))) {
        if (t >= done + 5 + RATE_LAG) {
            trix_rates4(k3, o, done, bad);
            done += 4;
        }
    });
    trix_rates(k3, o, done, n, bad);
    o[0] = trix_rate(k3[0], prev);
    prev = k3[n - 1];
    return is_finite(k3[0]) && _mm256_movemask_pd(_mm256_cmp_pd(bad, bad, _CMP_UNORD_Q)) == 0;
}

// Processors without fused multiply-add instructions: the steady rows on
// locals, the seeded exponential step of each stage without the seeding
// branches.
void trix_batch_scalar(TrixState& s, std::span<const double> in, std::span<double> out) {
    const std::size_t n = in.size();
    std::size_t i = 0;
    for (; i < n && !trix_ready(s); ++i) {
        const std::optional<double> v = trix_update(s, in[i]);
        out[i] = v ? *v : NO_VALUE;
    }
    if (i == n) return;
    const double a1 = s.e1.alpha, m1 = s.e1.one_minus_alpha;
    const double a2 = s.e2.alpha, m2 = s.e2.one_minus_alpha;
    const double a3 = s.e3.alpha, m3 = s.e3.one_minus_alpha;
    double v1 = s.e1.value, v2 = s.e2.value, v3 = s.e3.value, prev = *s.previous;
    bool produced = false;
    for (; i < n; ++i) {
        const double x = in[i];
        out[i] = NO_VALUE;
        if (!is_finite(x)) continue;
        v1 = std::fma(a1, x, v1 * m1);
        if (!is_finite(v1)) continue;  // the later stages are not fed
        v2 = std::fma(a2, v1, v2 * m2);
        if (!is_finite(v2)) continue;
        v3 = std::fma(a3, v2, v3 * m3);
        out[i] = trix_rate(v3, prev);
        prev = v3;
        produced = true;
    }
    s.e1.value = v1;
    s.e2.value = v2;
    s.e3.value = v3;
    s.previous = prev;
    if (produced) s.ready = true;
}

}  // namespace

// Once the chain is steady (every stage seeded and a previous average), blocks
// of input run the three fused recurrences as a wavefront on processors with
// fused multiply-add instructions (see ema_wave_batch); a block with a
// non-finite input or an overflowed stage is computed again by the step.
void trix_batch(TrixState& s, std::span<const double> in, std::span<double> out) {
    if (simd_level() != SimdLevel::Scalar) {
        alignas(32) double keep[3 * EMA_WAVE_MAX_ROWS];  // 12 KiB: no allocation per call
        return run_route([&] {
            detail::ema_wave_batch(s, in, out, inline_step<trix_update>,
                                   [](const TrixState& t) { return trix_ready(t); },
                                   [&](TrixState& st, const double* x, double* o, std::size_t b, std::size_t e) {
                                       double es[3] = {st.e1.value, st.e2.value, st.e3.value};
                                       double prev = *st.previous;
                                       const double a = st.e1.alpha, m = st.e1.one_minus_alpha;
                                       const bool ok = detail::ema_wave_pieces(
                                           [&](double* v, const double* xi, double* oi, std::size_t len, double* k) {
                                               return trix_wave_rows(a, m, v, prev, xi, oi, len, k);
                                           },
                                           es, x, o, b, e, keep);
                                       st.e1.value = es[0];
                                       st.e2.value = es[1];
                                       st.e3.value = es[2];
                                       st.previous = prev;
                                       st.ready = true;
                                       return ok;
                                   });
        });
    }
    require_same_length(in.size(), out.size());
    trix_batch_scalar(s, in, out);
}

}  // namespace qx
