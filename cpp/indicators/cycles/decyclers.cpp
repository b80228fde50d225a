/*
 * Builds and batch-runs the Decycler and DecyclerOscillator states. The constructors check the
 * periods and then fill each high-pass record's coefficients. Each batch function passes its state
 * and the inline step to local_batch.
 */
#include "indicators/cycles/decyclers.hpp"

#include "core/batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<DecyclerState> decycler_state_new(std::uint64_t period) {
    // An error from check_period is returned as it is, before any coefficient is computed.
    if (auto e = check_period(period)) return *e;
    // `last` starts empty, so is_ready stays false until the first finite input.
    return DecyclerState{DecyclerRecord{high_pass_state_new(period), std::nullopt}};
}

void decycler_batch(DecyclerState& s, std::span<const double> in, std::span<double> out) {
    local_batch(s, in, out, inline_step<&decycler_step>);
}

Result<DecyclerOscillatorState> decycler_oscillator_state_new(std::uint64_t fast, std::uint64_t slow) {
    if (fast == 0 || slow == 0) return CoreError::period_zero();
    // Equal periods are rejected: both records would then get the same coefficients and the same
    // inputs, so a - b would always be exactly 0.
    if (fast >= slow) return CoreError::invalid_period("fast period must be strictly less than slow period");
    // Only slow is bounded, since fast < slow already keeps fast under MAX_PERIOD.
    if (slow > MAX_PERIOD) return max_period_error();
    DecyclerOscillatorState s;
    s.fast.hp = high_pass_state_new(fast);
    s.slow.hp = high_pass_state_new(slow);
    return s;
}

void decycler_oscillator_batch(DecyclerOscillatorState& s, std::span<const double> in, std::span<double> out) {
    local_batch(s, in, out, inline_step<&decycler_oscillator_update>);
}

}  // namespace qx
