#include "indicators/moving_averages/elder.hpp"

#include <immintrin.h>

#include <cmath>
#include <limits>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"
#include "core/simd.hpp"
#include "indicators/moving_averages/alligator.hpp"

namespace qx {

Result<ElderRayState> elder_ray_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    ElderRayState s;
    s.period = period;
    s.ema = EmaState::with_period(period);
    return s;
}

Result<ElderImpulseState> elder_impulse_state_new(std::uint64_t ema_period, std::uint64_t macd_fast,
                                                  std::uint64_t macd_slow, std::uint64_t macd_signal) {
    if (auto e = check_period(ema_period)) return *e;
    auto m = macd_state_new(macd_fast, macd_slow, macd_signal);
    if (!m.ok()) return m.error();
    ElderImpulseState s;
    s.macd = std::move(m).value();
    s.impulse_ema = EmaState::with_period(ema_period);
    s.ema_period = ema_period;
    s.macd_fast = macd_fast;
    s.macd_slow = macd_slow;
    s.macd_signal = macd_signal;
    return s;
}

namespace {
std::optional<std::array<double, 2>> elder_ray_step(ElderRayState& s, double high, double low, double close) {
    const std::optional<double> a = ema_update(s.ema, close);
    if (!a) return std::nullopt;
    return std::array<double, 2>{high - *a, low - *a};
}
}  // namespace

std::optional<std::array<double, 2>> elder_ray_update(ElderRayState& s, const Candle& c) {
    return elder_ray_step(s, c.high, c.low, c.close);
}

namespace {
// Rows from 0 of a seeded average with the factors a and m, four at a time,
// each round's candle checks as one vector test ahead of its rows: the rows
// of every round that passes, stopping before the first that does not (or
// fewer than four rows remain). Returns the rows done; v is the average after
// them. The carried chain is the average's own multiply and fused
// multiply-add; the checks and the outputs hang off it.
[[gnu::target("avx2,fma"), gnu::noinline]] std::size_t elder_ray_rounds(double a, double m, double& v,
                                                                        const double* h, const double* l,
                                                                        const double* c, double* o, std::size_t n) {
    const __m256d inf = _mm256_set1_pd(std::numeric_limits<double>::infinity());
    const __m256d sign = _mm256_set1_pd(-0.0);
    double e = v;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d vh = _mm256_loadu_pd(h + i), vl = _mm256_loadu_pd(l + i), vc = _mm256_loadu_pd(c + i);
        __m256d ok = _mm256_and_pd(_mm256_cmp_pd(_mm256_andnot_pd(sign, vh), inf, _CMP_LT_OQ),
                                   _mm256_cmp_pd(_mm256_andnot_pd(sign, vl), inf, _CMP_LT_OQ));
        ok = _mm256_and_pd(ok, _mm256_cmp_pd(vl, vc, _CMP_LE_OQ));
        ok = _mm256_and_pd(ok, _mm256_cmp_pd(vc, vh, _CMP_LE_OQ));
        if (_mm256_movemask_pd(ok) != 0xF) break;
        const double e0 = std::fma(a, c[i], e * m);
        const double e1 = std::fma(a, c[i + 1], e0 * m);
        const double e2 = std::fma(a, c[i + 2], e1 * m);
        const double e3 = std::fma(a, c[i + 3], e2 * m);
        e = e3;
        const __m256d va = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_setr_pd(e0, e1)), _mm_setr_pd(e2, e3), 1);
        const __m256d bull = _mm256_sub_pd(vh, va), bear = _mm256_sub_pd(vl, va);
        const __m256d lo = _mm256_unpacklo_pd(bull, bear);  // rows 0 | 2
        const __m256d hi = _mm256_unpackhi_pd(bull, bear);  // rows 1 | 3
        _mm256_storeu_pd(o + 2 * i, _mm256_permute2f128_pd(lo, hi, 0x20));
        _mm256_storeu_pd(o + 2 * i + 4, _mm256_permute2f128_pd(lo, hi, 0x31));
    }
    v = e;
    return i;
}
}  // namespace

// Row by row until the average is seeded; then, on processors with AVX2,
// rounds of four rows with their checks fused in (elder_ray_rounds); the rows
// it leaves (a round with a bad row, the last few) row by row. A bad row is
// reported after the earlier rows were applied, as the row loop does.
Status elder_ray_batch(ElderRayState& s, std::span<const double> high, std::span<const double> low,
                       std::span<const double> close, Rows<2> rows) {
    const std::span<double> out2 = rows.data;
    const std::size_t n = high.size();
    if (low.size() != n || close.size() != n) internal_error("every column must be equally long");
    if (out2.size() != 2 * n) internal_error("batch output length must equal input length");
    const bool rounds = simd_level() != SimdLevel::Scalar;
    const char* problem = nullptr;
    run_route([&] {
        EmaState st = s.ema;
        const double* h = high.data();
        const double* l = low.data();
        const double* c = close.data();
        double* o = out2.data();
        std::size_t i = 0;
        for (; i < n && !st.seeded; ++i) {
            if ((problem = hlc_row_problem(h[i], l[i], c[i]))) break;
            const std::optional<double> a = ema_update(st, c[i]);
            o[2 * i] = a ? h[i] - *a : NO_VALUE;
            o[2 * i + 1] = a ? l[i] - *a : NO_VALUE;
        }
        if (!problem && i < n) {
            const double a = st.alpha, m = st.one_minus_alpha;
            double v = st.value;
            if (rounds) i += elder_ray_rounds(a, m, v, h + i, l + i, c + i, o + 2 * i, n - i);
            for (; i < n; ++i) {
                if ((problem = hlc_row_problem(h[i], l[i], c[i]))) break;
                v = std::fma(a, c[i], v * m);
                o[2 * i] = h[i] - v;
                o[2 * i + 1] = l[i] - v;
            }
            st.value = v;
        }
        s.ema = st;
    });
    if (problem) return Status(CoreError::invalid_candle(problem));
    return Status::ok();
}

std::optional<double> elder_impulse_update(ElderImpulseState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    const std::optional<double> e = ema_update(s.impulse_ema, x);
    const std::optional<MacdTriple> t = macd_update(s.macd, x);
    if (!t || !e) return std::nullopt;
    const double h = (*t)[2];
    const std::optional<double> pe = s.previous_ema;
    const std::optional<double> ph = s.previous_histogram;
    s.previous_ema = *e;
    s.previous_histogram = h;
    if (!pe || !ph) return std::nullopt;
    double impulse = 0.0;
    if (*e > *pe && h > *ph)
        impulse = 1.0;
    else if (*e < *pe && h < *ph)
        impulse = -1.0;
    s.last_impulse = impulse;
    return impulse;
}

void elder_impulse_batch(ElderImpulseState& s, std::span<const double> in, std::span<double> out) {
    run_route([&] { local_batch(s, in, out, inline_step<elder_impulse_update>); });
}

}  // namespace qx
