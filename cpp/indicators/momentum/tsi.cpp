#include "indicators/momentum/tsi.hpp"

#include <immintrin.h>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/period.hpp"
#include "core/simd.hpp"
#include "indicators/moving_averages/ema_wave.hpp"

namespace qx {

Result<TsiState> tsi_state_new(std::uint64_t long_period, std::uint64_t short_period) {
    if (long_period == 0 || short_period == 0) return CoreError::period_zero();
    if (long_period > MAX_PERIOD || short_period > MAX_PERIOD) return max_period_error();
    TsiState s;
    s.change_long = EmaState::with_period(long_period);
    s.change_short = EmaState::with_period(short_period);
    s.abs_long = EmaState::with_period(long_period);
    s.abs_short = EmaState::with_period(short_period);
    s.long_period = long_period;
    s.short_period = short_period;
    return s;
}

namespace {

using detail::EMA_WAVE_MAX_ROWS;

bool tsi_ready(const TsiState& s) {
    return s.previous_input.has_value() && s.change_short.seeded && s.abs_short.seeded;
}

// The seeded chains' values and factors, the change's lane first.
struct TsiLanes {
    double al_change, al_abs;  // long stages: change_long, abs_long
    double sh_change, sh_abs;  // short stages: change_short, abs_short
};

// The rows' values formed beside the carried chains trail them by this many
// rows, so that the values they load have left the store buffer.
constexpr std::size_t VALUE_LAG = 32;

// Rows [i, i + 4) of (100 cs) / as, or 0.0 where as is zero, from the short
// stages kept per row (kc, ka); a non-finite stage value shows in bad.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void tsi_values4(const double* kc, const double* ka, double* o,
                                                                          std::size_t i, __m256d& bad) {
    const __m256d c = _mm256_loadu_pd(kc + i), d = _mm256_loadu_pd(ka + i);
    const __m256d r = _mm256_div_pd(_mm256_mul_pd(_mm256_set1_pd(100.0), c), d);
    _mm256_storeu_pd(o + i, _mm256_andnot_pd(_mm256_cmp_pd(d, _mm256_setzero_pd(), _CMP_EQ_OQ), r));
    bad = _mm256_add_pd(bad, _mm256_add_pd(detail::ema_wave_nonfinite(c), detail::ema_wave_nonfinite(d)));
}

// Rows [b, e) likewise, four at a time, the rest one by one.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void tsi_values(const double* kc, const double* ka, double* o,
                                                                         std::size_t b, std::size_t e, __m256d& bad) {
    std::size_t i = b;
    for (; i + 4 <= e; i += 4) tsi_values4(kc, ka, o, i, bad);
    for (; i < e; ++i) {
        o[i] = ka[i] == 0.0 ? 0.0 : (100.0 * kc[i]) / ka[i];
        bad = _mm256_add_pd(bad, detail::ema_wave_nonfinite(_mm256_set_pd(0.0, 0.0, ka[i], kc[i])));
    }
}

// Rows [0, n) (n >= 1) of the two seeded chains, the change's and its
// magnitude's, side by side in 128-bit registers: the long stages' pair
// [change_long, abs_long] fed with [m, |m|], the short stages' pair fed with
// the long pair of the same row, each lane the step's fused recurrence. The
// two pairs' carried chains are each a multiply then a fused multiply-add,
// independent of each other. The short stages are kept per row (kc, ka: n
// doubles each), and the rows' values formed from them four rows at a time
// beside the chains, VALUE_LAG rows behind, and the rows left after them.
// False when a short stage's value is not finite: a non-finite input, change
// or long stage reaches it (alpha > 0).
[[gnu::target("avx2,fma"), gnu::noinline]] bool tsi_wave_rows(const double f[8], TsiLanes& v, double& prev,
                                                                const double* x, double* o, std::size_t n,
                                                                double* kc, double* ka) {
    const __m128d a_long = _mm_set_pd(f[2], f[0]), m_long = _mm_set_pd(f[3], f[1]);
    const __m128d a_short = _mm_set_pd(f[6], f[4]), m_short = _mm_set_pd(f[7], f[5]);
    const __m128d keep_sign = _mm_castsi128_pd(_mm_set_epi64x(0x7fffffffffffffffLL, -1LL));
    __m128d lg = _mm_set_pd(v.al_abs, v.al_change), sh = _mm_set_pd(v.sh_abs, v.sh_change);
    __m128d before = _mm_set1_pd(prev);
    __m256d bad = _mm256_setzero_pd();
    std::size_t done = 0;  // values formed for rows [0, done)
    for (std::size_t t = 0; t < n; ++t) {
        const __m128d now = _mm_set1_pd(x[t]);
        const __m128d mm = _mm_and_pd(_mm_sub_pd(now, before), keep_sign);  // [m, |m|]
        before = now;
        lg = _mm_fmadd_pd(a_long, mm, _mm_mul_pd(lg, m_long));
        sh = _mm_fmadd_pd(a_short, lg, _mm_mul_pd(sh, m_short));
        _mm_storel_pd(kc + t, sh);
        _mm_storeh_pd(ka + t, sh);
        if (t >= done + 3 + VALUE_LAG) {
            tsi_values4(kc, ka, o, done, bad);
            done += 4;
        }
    }
    tsi_values(kc, ka, o, done, n, bad);
    _mm_storel_pd(&v.al_change, lg);
    _mm_storeh_pd(&v.al_abs, lg);
    _mm_storel_pd(&v.sh_change, sh);
    _mm_storeh_pd(&v.sh_abs, sh);
    prev = x[n - 1];
    return _mm256_movemask_pd(_mm256_cmp_pd(bad, bad, _CMP_UNORD_Q)) == 0;
}

// Processors without fused multiply-add instructions: the steady rows on
// locals, the seeded exponential step of each stage without the seeding
// branches.
void tsi_batch_scalar(TsiState& s, std::span<const double> in, std::span<double> out) {
    const std::size_t n = in.size();
    std::size_t i = 0;
    for (; i < n && !tsi_ready(s); ++i) {
        const std::optional<double> v = tsi_update(s, in[i]);
        out[i] = v ? *v : NO_VALUE;
    }
    if (i == n) return;
    const double acl = s.change_long.alpha, mcl = s.change_long.one_minus_alpha;
    const double acs = s.change_short.alpha, mcs = s.change_short.one_minus_alpha;
    const double aal = s.abs_long.alpha, mal = s.abs_long.one_minus_alpha;
    const double aas = s.abs_short.alpha, mas = s.abs_short.one_minus_alpha;
    double cl = s.change_long.value, cs = s.change_short.value;
    double al = s.abs_long.value, as = s.abs_short.value;
    double prev = *s.previous_input;
    std::optional<double> last = s.last_output;
    for (; i < n; ++i) {
        const double x = in[i];
        out[i] = NO_VALUE;
        if (!is_finite(x)) continue;
        const double m = x - prev;
        prev = x;
        if (!is_finite(m)) continue;
        cl = std::fma(acl, m, cl * mcl);
        const bool numerator = is_finite(cl);  // change_short is fed only a finite value
        if (numerator) cs = std::fma(acs, cl, cs * mcs);
        al = std::fma(aal, std::fabs(m), al * mal);
        if (!is_finite(al)) continue;
        as = std::fma(aas, al, as * mas);
        if (!numerator) continue;
        const double r = as == 0.0 ? 0.0 : (100.0 * cs) / as;
        out[i] = r;
        last = r;
    }
    s.change_long.value = cl;
    s.change_short.value = cs;
    s.abs_long.value = al;
    s.abs_short.value = as;
    s.previous_input = prev;
    s.last_output = last;
}

}  // namespace

// Once both chains are steady, blocks of input run the four fused recurrences
// two to a register on processors with fused multiply-add instructions (see
// ema_wave_batch); a block with a non-finite input, change or stage is
// computed again by the step.
void tsi_batch(TsiState& s, std::span<const double> in, std::span<double> out) {
    if (simd_level() != SimdLevel::Scalar) {
        alignas(32) double keep[2 * EMA_WAVE_MAX_ROWS];  // 8 KiB: no allocation per call
        return run_route([&] {
            detail::ema_wave_batch(
                s, in, out, inline_step<tsi_update>, [](const TsiState& t) { return tsi_ready(t); },
                [&](TsiState& st, const double* x, double* o, std::size_t b, std::size_t e) {
                    const double f[8] = {st.change_long.alpha,  st.change_long.one_minus_alpha,
                                         st.abs_long.alpha,     st.abs_long.one_minus_alpha,
                                         st.change_short.alpha, st.change_short.one_minus_alpha,
                                         st.abs_short.alpha,    st.abs_short.one_minus_alpha};
                    TsiLanes v{st.change_long.value, st.abs_long.value, st.change_short.value, st.abs_short.value};
                    double prev = *st.previous_input;
                    const bool ok = detail::ema_wave_pieces(
                        [&](double*, const double* xi, double* oi, std::size_t len, double* k) {
                            return tsi_wave_rows(f, v, prev, xi, oi, len, k, k + EMA_WAVE_MAX_ROWS);
                        },
                        nullptr, x, o, b, e, keep);
                    st.change_long.value = v.al_change;
                    st.abs_long.value = v.al_abs;
                    st.change_short.value = v.sh_change;
                    st.abs_short.value = v.sh_abs;
                    st.previous_input = prev;
                    st.last_output = o[e - 1];
                    return ok;
                });
        });
    }
    require_same_length(in.size(), out.size());
    tsi_batch_scalar(s, in, out);
}

}  // namespace qx
