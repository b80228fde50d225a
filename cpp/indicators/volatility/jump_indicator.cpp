#include "indicators/volatility/jump_indicator.hpp"

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<JumpIndicatorState> jump_indicator_state_new(std::uint64_t period, double threshold) {
    if (period < 2) return CoreError::invalid_period("jump indicator needs period >= 2");
    if (period > MAX_PERIOD) return max_period_error();
    if (!(is_finite(threshold) && threshold > 0.0))
        return CoreError::invalid_parameter("jump indicator threshold must be finite and positive");
    JumpIndicatorState s;
    s.returns = SampleVarianceWindow(period);
    s.period = period;
    s.threshold = threshold;
    return s;
}

void jump_indicator_batch(JumpIndicatorState& s, std::span<const double> in, std::span<double> out) {
    run_route([&] { local_batch(s, in, out, inline_step<jump_indicator_update>); });
}

}  // namespace qx
