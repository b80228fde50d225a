#include "indicators/momentum/stoch_rsi.hpp"

#include <limits>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/simd.hpp"
#include "indicators/base/rsi_tail.hpp"
#include "indicators/momentum/rsi_route.hpp"

namespace qx {

Result<StochRsiState> stoch_rsi_state_new(std::uint64_t rsi_period, std::uint64_t stoch_period) {
    if (rsi_period == 0 || stoch_period == 0) return CoreError::period_zero();
    Result<RsiState> rsi = rsi_state_new(rsi_period);
    if (!rsi) return rsi.error();
    StochRsiState s;
    s.rsi = std::move(rsi).value();
    s.rsi_window = WindowRing<double>(stoch_period);
    s.rsi_period = rsi_period;
    s.stoch_period = stoch_period;
    return s;
}

namespace {
// The step with the RSI step as a parameter: rsi_update for update (its own
// processor dispatch), the inline route step inside the batch's route.
template <class RsiStep>
[[gnu::always_inline]] inline std::optional<double> stoch_rsi_step(StochRsiState& s, double x, RsiStep rsi_step) {
    if (!is_finite(x)) return std::nullopt;
    const std::optional<double> r = rsi_step(s.rsi, x);
    if (!r) return std::nullopt;
    s.rsi_window.push(*r);
    if (!s.rsi_window.full()) return std::nullopt;
    // A fresh scan of the whole window; NaN values never win a comparison.
    double hi = -std::numeric_limits<double>::infinity();
    double lo = std::numeric_limits<double>::infinity();
    const double* w = s.rsi_window.data();
    for (std::size_t i = 0; i < s.rsi_window.size(); ++i) {
        const double v = w[i];
        if (v > hi) hi = v;
        if (v < lo) lo = v;
    }
    const double range = hi - lo;
    const double out = range == 0.0 ? 50.0 : ((*r - lo) * 100.0) / range;
    s.last_output = out;
    return out;
}
}  // namespace

namespace {
// The update on processors with fused multiply-add: the whole step, RSI included,
// in one body built for them.
[[gnu::target("avx2,fma"), gnu::noinline]] StepValue stoch_rsi_update_fma(StochRsiState& s, double x) {
    return step_value(stoch_rsi_step(s, x, detail::rsi_step_inline));
}
}  // namespace

StepValue detail::stoch_rsi_update_value(StochRsiState& s, double x) {
    if (simd_level() != SimdLevel::Scalar) return stoch_rsi_update_fma(s, x);
    return step_value(stoch_rsi_step(s, x, rsi_update));
}

void stoch_rsi_batch(StochRsiState& s, std::span<const double> in, std::span<double> out) {
    run_route([&] {
        local_batch_phased<1>(
            s, in, out, [](auto& st, double v) { return stoch_rsi_step(st, v, rsi_update); },
            [](const auto& st) { return st.rsi.seeded; },
            [](auto& st, double v) { return stoch_rsi_step(st, v, detail::rsi_seeded_step); });
    });
}

}  // namespace qx
