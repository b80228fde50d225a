#include "indicators/moving_averages/t3_gd.hpp"

#include <immintrin.h>

#include <cmath>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"
#include "core/simd.hpp"
#include "indicators/moving_averages/ema_wave.hpp"

namespace qx {

namespace {
bool volume_factor_ok(double v) { return is_finite(v) && v >= 0.0 && v <= 1.0; }
}  // namespace

Result<T3State> t3_state_new(std::uint64_t period, double v) {
    if (auto e = check_period(period)) return *e;
    if (!volume_factor_ok(v)) return CoreError::invalid_period("T3 volume factor must be a finite value in [0.0, 1.0]");
    T3State s;
    s.period = period;
    s.v = v;
    for (auto& st : s.stages) st = EmaState::with_period(period);
    const double v2 = v * v;
    const double v3 = v * v2;
    s.c1 = -v3;
    s.c2 = 3.0 * v3 + 3.0 * v2;
    s.c3 = ((-6.0) * v2 - 3.0 * v) - 3.0 * v3;
    s.c4 = ((1.0 + 3.0 * v) + v3) + 3.0 * v2;
    return s;
}

std::optional<double> t3_update(T3State& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    std::array<double, 6> e{};
    std::optional<double> r = x;
    // The last stage's value is used as it is, finite or not.
    for (std::size_t k = 0; k < 6; ++k) {
        r = ema_chain(s.stages[k], r);
        if (!r) return std::nullopt;
        e[k] = *r;
    }
    const double out = ((s.c1 * e[5] + s.c2 * e[4]) + s.c3 * e[3]) + s.c4 * e[2];
    s.value = out;
    return out;
}

namespace {

// Rows per call of t3_wave_rows: the stages it keeps per row stay in the
// first-level cache until the weighted sums read them. A block's last call
// takes a remainder shorter than WAVE_MIN_ROWS along.
constexpr std::size_t WAVE_ROWS = 512;
constexpr std::size_t WAVE_MIN_ROWS = 8;
constexpr std::size_t WAVE_MAX_ROWS = WAVE_ROWS + WAVE_MIN_ROWS - 1;

// Rows [0, n) (n >= 5) of the six seeded stages e[0..5], every stage with the
// factors a and m, and their T3 values, weights c[0..3], into o. The stages
// run as a wavefront, two to a 128-bit register: at step t lane k holds stage
// k at row t - k, so each lane's input (the stage before it at the same row)
// is one in-lane shuffle away, and a step of all six stages is three vector
// multiplies and three vector fused multiply-adds, each lane the very
// operations of the step. The carried chain keeps only a stage's own
// recurrence, a multiply then a fused multiply-add; the six scalar chains of
// the plain loop tied every one of their operations to it. The rows that fill
// and drain the wavefront take the same steps one at a time. Stages 3 to 6
// are kept per row in `keep` (4 n doubles), and the rows' weighted sums are
// formed from them four rows at a time, in the step's order.
[[gnu::target("avx2,fma"), gnu::noinline]] void t3_wave_rows(double a, double m, const double c[4], double e[6],
                                                               const double* x, double* o, std::size_t n,
                                                               double* keep) {
    double* k3 = keep;
    double* k4 = keep + n;
    double* k5 = keep + 2 * n;
    double* k6 = keep + 3 * n;
    double* kept[6] = {nullptr, nullptr, k3, k4, k5, k6};
    // Fill: stage k takes rows 0 .. 4 - k, stage by stage.
    double fill[6][5];
    for (std::size_t k = 0; k < 5; ++k)
        for (std::size_t r = 0; r + k < 5; ++r) {
            e[k] = std::fma(a, k == 0 ? x[r] : fill[k - 1][r], e[k] * m);
            fill[k][r] = e[k];
            if (kept[k]) kept[k][r] = e[k];
        }
    const __m128d av = _mm_set1_pd(a), mv = _mm_set1_pd(m);
    __m128d r0 = _mm_set_pd(e[1], e[0]), r1 = _mm_set_pd(e[3], e[2]), r2 = _mm_set_pd(e[5], e[4]);
    for (std::size_t t = 5; t < n; ++t) {
        const __m128d in0 = _mm_unpacklo_pd(_mm_load_sd(x + t), r0);  // x[t], stage 1 at t - 1
        const __m128d in1 = _mm_shuffle_pd(r0, r1, 1);                 // stage 2 at t - 2, stage 3 at t - 3
        const __m128d in2 = _mm_shuffle_pd(r1, r2, 1);                 // stage 4 at t - 4, stage 5 at t - 5
        r0 = _mm_fmadd_pd(av, in0, _mm_mul_pd(r0, mv));
        r1 = _mm_fmadd_pd(av, in1, _mm_mul_pd(r1, mv));
        r2 = _mm_fmadd_pd(av, in2, _mm_mul_pd(r2, mv));
        _mm_storel_pd(k3 + (t - 2), r1);
        _mm_storeh_pd(k4 + (t - 3), r1);
        _mm_storel_pd(k5 + (t - 4), r2);
        _mm_storeh_pd(k6 + (t - 5), r2);
    }
    _mm_storel_pd(e + 0, r0);
    _mm_storeh_pd(e + 1, r0);
    _mm_storel_pd(e + 2, r1);
    _mm_storeh_pd(e + 3, r1);
    _mm_storel_pd(e + 4, r2);
    _mm_storeh_pd(e + 5, r2);
    // Drain: stage k stands at row n - 1 - k and takes rows n - k .. n - 1;
    // seq[k][j] is stage k at row n - 1 - k + j, so stage k's row n - 1 - k + j
    // is fed by seq[k - 1][j - 1], the stage before at that row.
    double seq[6][6];
    seq[0][0] = e[0];
    for (std::size_t k = 1; k < 6; ++k) {
        seq[k][0] = e[k];
        for (std::size_t j = 1; j <= k; ++j) {
            e[k] = std::fma(a, seq[k - 1][j - 1], e[k] * m);
            seq[k][j] = e[k];
            if (kept[k]) kept[k][n - 1 - k + j] = e[k];
        }
    }
    // The rows' values: ((c1 e6 + c2 e5) + c3 e4) + c4 e3.
    const __m256d c1 = _mm256_set1_pd(c[0]), c2 = _mm256_set1_pd(c[1]);
    const __m256d c3 = _mm256_set1_pd(c[2]), c4 = _mm256_set1_pd(c[3]);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d s12 = _mm256_add_pd(_mm256_mul_pd(c1, _mm256_loadu_pd(k6 + i)),
                                          _mm256_mul_pd(c2, _mm256_loadu_pd(k5 + i)));
        const __m256d s123 = _mm256_add_pd(s12, _mm256_mul_pd(c3, _mm256_loadu_pd(k4 + i)));
        _mm256_storeu_pd(o + i, _mm256_add_pd(s123, _mm256_mul_pd(c4, _mm256_loadu_pd(k3 + i))));
    }
    for (; i < n; ++i) o[i] = ((c[0] * k6[i] + c[1] * k5[i]) + c[2] * k4[i]) + c[3] * k3[i];
}

}  // namespace

// Once every stage is seeded, blocks of finite input run the six fused
// recurrences alone (see warm_then_steady), as a wavefront on processors with
// fused multiply-add instructions; a stage that overflows shows in the rows
// (every weight multiplies an infinity into a NaN or an infinity) and sends
// its block back through the step.
void t3_batch(T3State& s, std::span<const double> in, std::span<double> out) {
    const bool wave = simd_level() != SimdLevel::Scalar;
    alignas(32) double keep[4 * WAVE_MAX_ROWS];  // 16 KiB: no allocation per call
    run_route([&] {
        warm_then_steady<1>(
            s, in, out, inline_step<t3_update>, [](const T3State& st) { return st.stages[5].seeded; },
            [&](T3State& st, const double* x, double* o, std::size_t b, std::size_t e) {
                // Every stage has the same period, so the same factors.
                const double a = st.stages[0].alpha, m = st.stages[0].one_minus_alpha;
                const double c1 = st.c1, c2 = st.c2, c3 = st.c3, c4 = st.c4;
                if (wave && e - b >= WAVE_MIN_ROWS) {
                    const double c[4] = {c1, c2, c3, c4};
                    double es[6];
                    for (std::size_t k = 0; k < 6; ++k) es[k] = st.stages[k].value;
                    for (std::size_t i = b; i < e;) {
                        const std::size_t len = e - i < WAVE_ROWS + WAVE_MIN_ROWS ? e - i : WAVE_ROWS;
                        t3_wave_rows(a, m, c, es, x + i, o + i, len, keep);
                        i += len;
                    }
                    for (std::size_t k = 0; k < 6; ++k) st.stages[k].value = es[k];
                    st.value = o[e - 1];
                    return;
                }
                double e1 = st.stages[0].value, e2 = st.stages[1].value, e3 = st.stages[2].value;
                double e4 = st.stages[3].value, e5 = st.stages[4].value, e6 = st.stages[5].value;
                double out = 0.0;
                for (std::size_t i = b; i < e; ++i) {
                    e1 = std::fma(a, x[i], e1 * m);
                    e2 = std::fma(a, e1, e2 * m);
                    e3 = std::fma(a, e2, e3 * m);
                    e4 = std::fma(a, e3, e4 * m);
                    e5 = std::fma(a, e4, e5 * m);
                    e6 = std::fma(a, e5, e6 * m);
                    out = ((c1 * e6 + c2 * e5) + c3 * e4) + c4 * e3;
                    o[i] = out;
                }
                st.stages[0].value = e1;
                st.stages[1].value = e2;
                st.stages[2].value = e3;
                st.stages[3].value = e4;
                st.stages[4].value = e5;
                st.stages[5].value = e6;
                if (e > b) st.value = out;
            });
    });
}

Result<GdState> gd_state_new(std::uint64_t period, double v) {
    if (auto e = check_period(period)) return *e;
    if (!volume_factor_ok(v)) return CoreError::invalid_period("GD volume factor must be a finite value in [0.0, 1.0]");
    GdState s;
    s.period = period;
    s.v = v;
    s.ema1 = EmaState::with_period(period);
    s.ema2 = EmaState::with_period(period);
    return s;
}

std::optional<double> gd_update(GdState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    const auto e1 = ema_update(s.ema1, x);
    const auto e2 = ema_chain(s.ema2, e1);
    if (!e2) return std::nullopt;
    return *e1 * (1.0 + s.v) - *e2 * s.v;
}

namespace {

// Rows [0, n) (n >= EMA_WAVE_MIN_ROWS) of GD's two seeded stages e[0..1]
// (factors a and m) through the wavefront, then e1 (1 + v) - e2 v per row,
// four rows at a time; false when a row is not finite. keep holds 2 n doubles.
[[gnu::target("avx2,fma"), gnu::noinline]] bool gd_wave_rows(double a, double m, double v, double* e,
                                                               const double* x, double* o, std::size_t n,
                                                               double* keep) {
    detail::ema_wave_stages<2>(a, m, e, x, n, keep);
    const double* k1 = keep;
    const double* k2 = keep + n;
    const double w1 = 1.0 + v;
    const __m256d w1v = _mm256_set1_pd(w1), vv = _mm256_set1_pd(v);
    __m256d bad = _mm256_setzero_pd();
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d r = _mm256_sub_pd(_mm256_mul_pd(_mm256_loadu_pd(k1 + i), w1v),
                                        _mm256_mul_pd(_mm256_loadu_pd(k2 + i), vv));
        _mm256_storeu_pd(o + i, r);
        bad = _mm256_add_pd(bad, detail::ema_wave_nonfinite(r));
    }
    bool ok = _mm256_movemask_pd(_mm256_cmp_pd(bad, bad, _CMP_UNORD_Q)) == 0;
    for (; i < n; ++i) {
        o[i] = k1[i] * w1 - k2[i] * v;
        ok = ok && is_finite(o[i]);
    }
    return ok;
}

}  // namespace

// As DEMA: once both stages are seeded, blocks of finite input run the two
// fused recurrences alone, as a wavefront where the processor has fused
// multiply-add instructions (see ema_wave_batch).
void gd_batch(GdState& s, std::span<const double> in, std::span<double> out) {
    const auto ready = [](const GdState& st) { return st.ema2.seeded; };
    if (simd_level() != SimdLevel::Scalar) {
        static constexpr EmaState GdState::* STAGES[] = {&GdState::ema1, &GdState::ema2};
        const double v = s.v;
        return detail::same_period_wave_batch(
            s, in, out, inline_step<gd_update>, ready, STAGES,
            [v](double a, double m, double* w, const double* xi, double* oi, std::size_t len, double* k) {
                return gd_wave_rows(a, m, v, w, xi, oi, len, k);
            });
    }
    run_route([&] {
        warm_then_steady<1>(s, in, out, inline_step<gd_update>, ready,
                            [](GdState& st, const double* x, double* o, std::size_t b, std::size_t e) {
                                const double a1 = st.ema1.alpha, m1 = st.ema1.one_minus_alpha;
                                const double a2 = st.ema2.alpha, m2 = st.ema2.one_minus_alpha;
                                const double v = st.v;
                                double e1 = st.ema1.value, e2 = st.ema2.value;
                                for (std::size_t i = b; i < e; ++i) {
                                    e1 = std::fma(a1, x[i], e1 * m1);
                                    e2 = std::fma(a2, e1, e2 * m2);
                                    o[i] = e1 * (1.0 + v) - e2 * v;
                                }
                                st.ema1.value = e1;
                                st.ema2.value = e2;
                            });
    });
}

}  // namespace qx
