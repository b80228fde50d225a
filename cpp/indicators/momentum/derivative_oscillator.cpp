#include "indicators/momentum/derivative_oscillator.hpp"

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"
#include "core/simd.hpp"
#include "indicators/base/rsi_tail.hpp"
#include "indicators/momentum/rsi_route.hpp"

namespace qx {

Result<DerivativeOscillatorState> derivative_oscillator_state_new(std::uint64_t rsi_period, std::uint64_t smooth1,
                                                            std::uint64_t smooth2, std::uint64_t signal_period) {
    if (rsi_period == 0 || smooth1 == 0 || smooth2 == 0 || signal_period == 0) return CoreError::period_zero();
    Result<RsiState> rsi = rsi_state_new(rsi_period);
    if (!rsi) return rsi.error();
    if (smooth1 > MAX_PERIOD || smooth2 > MAX_PERIOD || signal_period > MAX_PERIOD) return max_period_error();
    Result<SmaState> signal = sma_state_new(signal_period);
    if (!signal) return signal.error();
    DerivativeOscillatorState s;
    s.rsi = std::move(rsi).value();
    s.ema1 = EmaState::with_period(smooth1);
    s.ema2 = EmaState::with_period(smooth2);
    s.signal = std::move(signal).value();
    // Each length is at most MAX_PERIOD, so the sum cannot wrap.
    s.warmup_len = rsi_period + smooth1 + smooth2 + signal_period - 2;
    return s;
}

namespace {
// The step with the RSI step as a parameter: rsi_update for update (its own
// processor dispatch), the inline route step inside the batch's route.
template <class RsiStep>
[[gnu::always_inline]] inline std::optional<double> derivative_oscillator_step(DerivativeOscillatorState& s, double x, RsiStep rsi_step) {
    const std::optional<double> r = rsi_step(s.rsi, x);
    const std::optional<double> e1 = ema_chain(s.ema1, r);
    const std::optional<double> e2 = ema_chain(s.ema2, e1);
    if (!e2) return std::nullopt;
    const double smoothed = *e2;
    const std::optional<double> g = sma_update(s.signal, smoothed);
    if (!g) return std::nullopt;
    return smoothed - *g;
}
}  // namespace

namespace {
// The update on processors with fused multiply-add: the whole step, RSI included,
// in one body built for them.
[[gnu::target("avx2,fma"), gnu::noinline]] StepValue derivative_oscillator_update_fma(DerivativeOscillatorState& s, double x) {
    return step_value(derivative_oscillator_step(s, x, detail::rsi_step_inline));
}
}  // namespace

StepValue detail::derivative_oscillator_update_value(DerivativeOscillatorState& s, double x) {
    if (simd_level() != SimdLevel::Scalar) return derivative_oscillator_update_fma(s, x);
    return step_value(derivative_oscillator_step(s, x, rsi_update));
}

void derivative_oscillator_batch(DerivativeOscillatorState& s, std::span<const double> in,
                                 std::span<double> out) {
    run_route([&] {
        local_batch_phased<1>(
            s, in, out, [](auto& st, double v) { return derivative_oscillator_step(st, v, rsi_update); },
            [](const auto& st) { return st.rsi.seeded; },
            [](auto& st, double v) { return derivative_oscillator_step(st, v, detail::rsi_seeded_step); });
    });
}

}  // namespace qx
