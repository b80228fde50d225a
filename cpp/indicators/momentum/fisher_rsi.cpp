#include "indicators/momentum/fisher_rsi.hpp"

#include <cmath>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/simd.hpp"
#include "indicators/base/rsi_tail.hpp"
#include "indicators/momentum/rsi_route.hpp"

namespace qx {

Result<FisherRsiState> fisher_rsi_state_new(std::uint64_t period) {
    Result<RsiState> rsi = rsi_state_new(period);
    if (!rsi) return rsi.error();
    FisherRsiState s{std::move(rsi).value(), period};
    return s;
}

namespace {
// The step with the RSI step as a parameter: rsi_update for update (its own
// processor dispatch), the inline route step inside the batch's route.
template <class RsiStep>
[[gnu::always_inline]] inline std::optional<double> fisher_rsi_step(FisherRsiState& s, double x, RsiStep rsi_step) {
    const std::optional<double> r = rsi_step(s.rsi, x);
    if (!r) return std::nullopt;
    const double u = (*r + (-50.0)) / 50.0;
    // Written as comparisons so a NaN u passes through unchanged.
    double y = -0.999 > u ? -0.999 : u;
    y = 0.999 < y ? 0.999 : y;
    return std::log((1.0 + y) / (1.0 - y)) * 0.5;
}
}  // namespace

namespace {
// The update on processors with fused multiply-add: the whole step, RSI included,
// in one body built for them.
[[gnu::target("avx2,fma"), gnu::noinline]] StepValue fisher_rsi_update_fma(FisherRsiState& s, double x) {
    return step_value(fisher_rsi_step(s, x, detail::rsi_step_inline));
}
}  // namespace

StepValue detail::fisher_rsi_update_value(FisherRsiState& s, double x) {
    if (simd_level() != SimdLevel::Scalar) return fisher_rsi_update_fma(s, x);
    return step_value(fisher_rsi_step(s, x, rsi_update));
}

void fisher_rsi_batch(FisherRsiState& s, std::span<const double> in, std::span<double> out) {
    run_route([&] {
        local_batch_phased<1>(
            s, in, out, [](auto& st, double v) { return fisher_rsi_step(st, v, rsi_update); },
            [](const auto& st) { return st.rsi.seeded; },
            [](auto& st, double v) { return fisher_rsi_step(st, v, detail::rsi_seeded_step); });
    });
}

}  // namespace qx
