#include "indicators/momentum/qqe.hpp"

#include <cmath>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"
#include "core/simd.hpp"
#include "indicators/base/rsi_tail.hpp"
#include "indicators/momentum/rsi_route.hpp"

namespace qx {

std::uint64_t QqeState::warmup_period() const {
    const std::uint64_t n = rsi.period;
    return 5 * n + rsi_ma_ema.period - 3;
}

void QqeState::reset() {
    rsi.reset();
    rsi_ma_ema.reset();
    move_ema.reset();
    band_ema.reset();
    prev_rsi_ma.reset();
    bands.reset();
    last_output.reset();
}

Result<QqeState> qqe_state_new(std::uint64_t rsi_period, std::uint64_t smoothing, double factor) {
    if (rsi_period == 0 || smoothing == 0) return CoreError::period_zero();
    if (!(is_finite(factor) && factor > 0.0))
        return CoreError::invalid_period("QQE factor must be a finite positive value");
    Result<RsiState> rsi = rsi_state_new(rsi_period);
    if (!rsi) return rsi.error();
    if (smoothing > MAX_PERIOD) return max_period_error();
    const std::uint64_t wilder = 2 * rsi_period - 1;  // rsi_period <= MAX_PERIOD here
    if (wilder > MAX_PERIOD) return max_period_error();
    QqeState s;
    s.rsi = std::move(rsi).value();
    s.rsi_ma_ema = EmaState::with_period(smoothing);
    s.move_ema = EmaState::with_period(wilder);
    s.band_ema = EmaState::with_period(wilder);
    s.factor = factor;
    return s;
}

namespace {
// The step with the RSI step as a parameter: rsi_update for update (its own
// processor dispatch), the inline route step inside the batch's route.
template <class RsiStep>
[[gnu::always_inline]] inline std::optional<std::array<double, 2>> qqe_step(QqeState& s, double x, RsiStep rsi_step) {
    const std::optional<double> r = rsi_step(s.rsi, x);
    if (!r || !is_finite(*r)) return std::nullopt;
    const std::optional<double> ma = ema_update(s.rsi_ma_ema, *r);
    if (!ma) return std::nullopt;
    const double rsi_ma = *ma;
    if (!s.prev_rsi_ma) {
        s.prev_rsi_ma = rsi_ma;
        return std::nullopt;
    }
    const double p = *s.prev_rsi_ma;
    s.prev_rsi_ma = rsi_ma;
    const double move = rsi_ma - p;
    // The guards only matter for overflowed arithmetic.
    if (!is_finite(move)) return std::nullopt;
    const std::optional<double> atr = ema_update(s.move_ema, std::fabs(move));
    if (!atr || !is_finite(*atr)) return std::nullopt;
    const std::optional<double> dar = ema_update(s.band_ema, *atr);
    if (!dar) return std::nullopt;
    const double d = *dar * s.factor;
    const double long_c = rsi_ma - d;
    const double short_c = rsi_ma + d;
    QqeBands nb;
    double trailing;
    if (!s.bands) {
        nb = {long_c, short_c, 1};
        trailing = nb.long_band;
    } else {
        const double L = s.bands->long_band;
        const double S = s.bands->short_band;
        // The long band only rises while the smoothed RSI stays above it, the
        // short band only falls while it stays below; fmax/fmin ignore a NaN
        // candidate.
        nb.long_band = (L < p && L < rsi_ma) ? std::fmax(L, long_c) : long_c;
        nb.short_band = (p < S && rsi_ma < S) ? std::fmin(S, short_c) : short_c;
        if (p <= S && rsi_ma > S)
            nb.trend = 1;
        else if (p >= L && rsi_ma < L)
            nb.trend = -1;
        else
            nb.trend = s.bands->trend;
        trailing = nb.trend == 1 ? nb.long_band : nb.short_band;
    }
    s.bands = nb;
    const std::array<double, 2> out{rsi_ma, trailing};
    s.last_output = out;
    return out;
}
}  // namespace

namespace {
// The update on processors with fused multiply-add: the whole step, RSI included,
// in one body built for them.
[[gnu::target("avx2,fma"), gnu::noinline]] std::optional<std::array<double, 2>> qqe_update_fma(QqeState& s, double x) {
    return qqe_step(s, x, detail::rsi_step_inline);
}
}  // namespace

std::optional<std::array<double, 2>> qqe_update(QqeState& s, double x) {
    if (simd_level() != SimdLevel::Scalar) return qqe_update_fma(s, x);
    return qqe_step(s, x, rsi_update);
}

void qqe_batch(QqeState& s, std::span<const double> in, Rows<2> rows) {
    const std::span<double> out = rows.data;
    run_route([&] {
        local_batch_phased<2>(
            s, in, out, [](auto& st, double v) { return qqe_step(st, v, rsi_update); },
            [](const auto& st) { return st.rsi.seeded; },
            [](auto& st, double v) { return qqe_step(st, v, detail::rsi_seeded_step); });
    });
}

}  // namespace qx
