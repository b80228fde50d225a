#include "indicators/momentum/connors_rsi.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/simd_count.hpp"
#include "core/simd.hpp"
#include "indicators/base/rsi_tail.hpp"
#include "indicators/momentum/rsi_route.hpp"

namespace qx {

std::uint64_t ConnorsRsiState::warmup_period() const {
    // period_rank + 1 cannot wrap: its ring of period_rank doubles exists.
    return std::max({period_rsi + 1, period_streak + 2, period_rank + 1});
}

void ConnorsRsiState::reset() {
    price_rsi.reset();
    streak_rsi.reset();
    prev_close.reset();
    last_output.reset();
    returns.clear();
    streak = 0.0;
}

Result<ConnorsRsiState> connors_rsi_state_new(std::uint64_t period_rsi, std::uint64_t period_streak,
                                        std::uint64_t period_rank) {
    if (period_rsi == 0 || period_streak == 0 || period_rank == 0) return CoreError::period_zero();
    Result<RsiState> price = rsi_state_new(period_rsi);
    if (!price) return price.error();
    Result<RsiState> streak = rsi_state_new(period_streak);
    if (!streak) return streak.error();
    ConnorsRsiState s;
    s.price_rsi = std::move(price).value();
    s.streak_rsi = std::move(streak).value();
    s.returns = WindowRing<double>(period_rank);
    s.period_rsi = period_rsi;
    s.period_streak = period_streak;
    s.period_rank = period_rank;
    return s;
}

namespace {
// count_below with four-lane compares, for the copy of the update built for
// AVX2 processors: the same exact integer count (a NaN on either side never
// counts), in half the compares.
[[gnu::target("avx2"), gnu::always_inline]] inline std::size_t count_below_avx2(const double* v, std::size_t n,
                                                                                double x) {
    const __m256d vx = _mm256_set1_pd(x);
    // Each true lane is all ones, -1 as an integer: subtracting counts it.
    __m256i c0 = _mm256_setzero_si256(), c1 = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        c0 = _mm256_sub_epi64(c0, _mm256_castpd_si256(_mm256_cmp_pd(_mm256_loadu_pd(v + i), vx, _CMP_LT_OQ)));
        c1 = _mm256_sub_epi64(c1, _mm256_castpd_si256(_mm256_cmp_pd(_mm256_loadu_pd(v + i + 4), vx, _CMP_LT_OQ)));
    }
    const __m256i c = _mm256_add_epi64(c0, c1);
    const __m128i h = _mm_add_epi64(_mm256_castsi256_si128(c), _mm256_extracti128_si256(c, 1));
    std::size_t below = static_cast<std::size_t>(_mm_cvtsi128_si64(h)) +
                        static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(h, h)));
    return below + count_below(v + i, n - i, x);
}

// The step with the RSI step as a parameter: rsi_update for update (its own
// processor dispatch), the inline route step inside the batch's route.
template <class RsiStep, class CountBelow>
[[gnu::always_inline]] inline std::optional<double> connors_rsi_step(ConnorsRsiState& s, double x, RsiStep rsi_step,
                                                                     CountBelow count) {
    if (!is_finite(x)) return std::nullopt;
    const std::optional<double> rp = rsi_step(s.price_rsi, x);
    if (!s.prev_close) {
        s.prev_close = x;
        return std::nullopt;
    }
    const double p = *s.prev_close;
    if (x > p)
        s.streak = (s.streak > 0.0 ? s.streak : 0.0) + 1.0;
    else if (p > x)
        s.streak = (s.streak < 0.0 ? s.streak : 0.0) - 1.0;
    else
        s.streak = 0.0;
    const std::optional<double> rs = rsi_step(s.streak_rsi, s.streak);
    // A zero previous price has no return; the window stays as it is.
    if (p != 0.0) {
        const double ret = (x - p) / p;
        s.returns.push(ret);
    }
    s.prev_close = x;
    if (!s.returns.full()) return std::nullopt;
    const double newest = s.returns.newest();
    const std::uint64_t below = count(s.returns.data(), s.returns.size(), newest);
    const double pct = (static_cast<double>(below) * 100.0) / static_cast<double>(s.period_rank);
    if (!rp || !rs) return std::nullopt;
    const double out = ((*rp + *rs) + pct) / 3.0;
    s.last_output = out;
    return out;
}
}  // namespace

namespace {
// The update on processors with fused multiply-add: the whole step, RSI included,
// in one body built for them.
[[gnu::target("avx2,fma"), gnu::noinline]] StepValue connors_rsi_update_fma(ConnorsRsiState& s, double x) {
    return step_value(connors_rsi_step(s, x, detail::rsi_step_inline, count_below_avx2));
}
}  // namespace

StepValue detail::connors_rsi_update_value(ConnorsRsiState& s, double x) {
    if (simd_level() != SimdLevel::Scalar) return connors_rsi_update_fma(s, x);
    return step_value(connors_rsi_step(s, x, rsi_update, count_below));
}

void connors_rsi_batch(ConnorsRsiState& s, std::span<const double> in, std::span<double> out) {
    run_route([&] {
        local_batch_phased<1>(
            s, in, out, [](auto& st, double v) { return connors_rsi_step(st, v, rsi_update, count_below); },
            [](const auto& st) { return st.price_rsi.seeded && st.streak_rsi.seeded; },
            [](auto& st, double v) { return connors_rsi_step(st, v, detail::rsi_seeded_step, count_below); });
    });
}

}  // namespace qx
