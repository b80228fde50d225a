// Short chains of seeded exponential stages of one period (DEMA, TEMA, GD),
// run as a wavefront on processors with fused multiply-add instructions.
#pragma once
#include <immintrin.h>

#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "indicators/base/ema.hpp"

namespace qx::detail {

// Rows per call of a wave: the stage values it keeps per row stay in the
// first-level cache until the rows' combinations read them. A block's last
// call takes a remainder shorter than EMA_WAVE_MIN_ROWS along.
inline constexpr std::size_t EMA_WAVE_ROWS = 512;
inline constexpr std::size_t EMA_WAVE_MIN_ROWS = 8;
inline constexpr std::size_t EMA_WAVE_MAX_ROWS = EMA_WAVE_ROWS + EMA_WAVE_MIN_ROWS - 1;

// Rows [0, n) (n >= K) of K seeded stages e[0..K-1] (K = 2 or 3), every
// stage `e = fma(a, input, e * m)` with the stage before it as input, the
// first fed with x. Stage k's value at row r goes to keep[k * n + r]; e is
// left with every stage's last value. At step t a lane holds stage k at row
// t - k, two lanes to a 128-bit register, so a lane's input (the stage before
// it at the same row) is a lane of the previous step, at most one in-lane
// shuffle away, and the carried chain keeps only a stage's own recurrence, a
// multiply then a fused multiply-add. The plain loop tied every operation of
// every stage to it. The rows that fill and drain the wavefront take the same
// steps one at a time. After each step t of the wavefront, on_step(t) may
// do work of its own beside the carried chains, such as forming rows from
// values kept well before (a value kept in the last few steps may still be in
// the store buffer, where a wider load cannot take it from).
struct EmaWaveNoStep {
    [[gnu::always_inline]] void operator()(std::size_t) const {}
};
template <std::size_t K, class OnStep = EmaWaveNoStep>
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void ema_wave_stages(double a, double m, double* e,
                                                                             const double* x, std::size_t n,
                                                                             double* keep, OnStep on_step = {}) {
    static_assert(K == 2 || K == 3);
    double* k0 = keep;
    double* k1 = keep + n;
    double* k2 = keep + 2 * n;
    // Fill: stage k takes rows 0 .. K - 2 - k, stage by stage.
    for (std::size_t k = 0; k + 1 < K; ++k)
        for (std::size_t r = 0; r + k + 1 < K; ++r) {
            e[k] = std::fma(a, k == 0 ? x[r] : keep[(k - 1) * n + r], e[k] * m);
            keep[k * n + r] = e[k];
        }
    const __m128d av = _mm_set1_pd(a), mv = _mm_set1_pd(m);
    __m128d r0 = _mm_set_pd(e[1], e[0]);
    if constexpr (K == 2) {
        for (std::size_t t = 1; t < n; ++t) {
            const __m128d in0 = _mm_unpacklo_pd(_mm_load_sd(x + t), r0);  // x[t], stage 1 at t - 1
            r0 = _mm_fmadd_pd(av, in0, _mm_mul_pd(r0, mv));
            _mm_storel_pd(k0 + t, r0);
            _mm_storeh_pd(k1 + (t - 1), r0);
            on_step(t);
        }
    } else {
        // r0 holds stages 1 and 3, r1 stage 2 (its upper lane follows stage
        // 3 and is never read): stage 2's input is stage 1's lane as it is.
        r0 = _mm_set_pd(e[2], e[0]);
        __m128d r1 = _mm_set1_pd(e[1]);
        for (std::size_t t = 2; t < n; ++t) {
            const __m128d in0 = _mm_unpacklo_pd(_mm_load_sd(x + t), r1);  // x[t], stage 2 at t - 2
            const __m128d in1 = r0;                                        // stage 1 at t - 1
            r0 = _mm_fmadd_pd(av, in0, _mm_mul_pd(r0, mv));
            r1 = _mm_fmadd_pd(av, in1, _mm_mul_pd(r1, mv));
            _mm_storel_pd(k0 + t, r0);
            _mm_storeh_pd(k2 + (t - 2), r0);
            _mm_storel_pd(k1 + (t - 1), r1);
            on_step(t);
        }
        _mm_storeh_pd(e + 2, r0);
        r0 = _mm_unpacklo_pd(r0, r1);
    }
    _mm_storel_pd(e + 0, r0);
    _mm_storeh_pd(e + 1, r0);
    // Drain: stage k stands at row n - 1 - k and takes rows n - k .. n - 1,
    // each fed by the stage before it, whose rows are all kept by then.
    for (std::size_t k = 1; k < K; ++k)
        for (std::size_t r = n - k; r < n; ++r) {
            e[k] = std::fma(a, keep[(k - 1) * n + r], e[k] * m);
            keep[k * n + r] = e[k];
        }
}

// Rows [b, e) (e - b >= EMA_WAVE_MIN_ROWS) through `rows(es, x, o, len,
// keep)`, the wave of len rows from x to o, in pieces of EMA_WAVE_ROWS, the
// last piece taking a short remainder along; the stages' values in and out
// through es. False when a row is not finite.
template <class Rows>
[[gnu::always_inline]] inline bool ema_wave_pieces(Rows&& rows, double* es, const double* x, double* o,
                                                   std::size_t b, std::size_t e, double* keep) {
    bool ok = true;
    for (std::size_t i = b; i < e;) {
        const std::size_t len = e - i < EMA_WAVE_ROWS + EMA_WAVE_MIN_ROWS ? e - i : EMA_WAVE_ROWS;
        ok = rows(es, x + i, o + i, len, keep) && ok;
        i += len;
    }
    return ok;
}

// 0 where every lane of v is finite, NaN where one is not: summed over a
// piece's rows, one test at the end tells whether all were finite.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m256d ema_wave_nonfinite(__m256d v) {
    return _mm256_sub_pd(v, v);
}

// The exact batch of a chain of averages (DEMA, TEMA and GD on processors
// with fused multiply-add, ZLEMA everywhere): the state moved into a local, the step over the rows until ready(state) holds, then
// blocks of FINITE_BLOCK rows through `wave(state, x, o, begin, end)`, which
// returns false when a row it wrote is not finite. A non-finite input reaches
// its own row (the first average it feeds, and so the row, is not finite) and
// so does a stage that overflows, so that test stands for the input's
// finiteness gate too: such a block is computed again by the step from the
// state before it. Run it inside run_route.
template <class State, class Step, class Ready, class Wave>
[[gnu::always_inline]] inline void ema_wave_batch(State& s, std::span<const double> in, std::span<double> out,
                                                  Step step, Ready ready, Wave wave) {
    warm_then_vouched(s, in, out, step, ready, wave, EMA_WAVE_MIN_ROWS);
}

// The exact batch of K averages of one period chained in a State (DEMA, TEMA,
// GD), as a wavefront on processors with fused multiply-add: `stages` names
// the averages in chain order; their values go into the wave and back out
// around each block, and `rows(alpha, one_minus_alpha, values, x, out, len,
// keep)` forms a piece's rows as the class combines them.
template <std::size_t K, class State, class Step, class Ready, class Rows>
void same_period_wave_batch(State& s, std::span<const double> in, std::span<double> out, Step step, Ready ready,
                            EmaState State::* const (&stages)[K], Rows rows) {
    alignas(32) double keep[K * EMA_WAVE_MAX_ROWS];  // no allocation per call
    run_route([&] {
        ema_wave_batch(s, in, out, step, ready,
                       [&](State& st, const double* x, double* o, std::size_t b, std::size_t e) {
                           double es[K];
                           for (std::size_t k = 0; k < K; ++k) es[k] = (st.*stages[k]).value;
                           const double a = (st.*stages[0]).alpha, m = (st.*stages[0]).one_minus_alpha;
                           const bool ok = ema_wave_pieces(
                               [&](double* v, const double* xi, double* oi, std::size_t len, double* kp) {
                                   return rows(a, m, v, xi, oi, len, kp);
                               },
                               es, x, o, b, e, keep);
                           for (std::size_t k = 0; k < K; ++k) (st.*stages[k]).value = es[k];
                           return ok;
                       });
    });
}

}  // namespace qx::detail
