/*
 * Builds the KVO and VZO states after checking their periods. Each smoothed series gets its own
 * exponential average state, sized by the period it was given.
 */
#include "indicators/volume/klinger.hpp"

#include "core/period.hpp"

namespace qx {

Result<KvoState> kvo_state_new(std::uint64_t fast, std::uint64_t slow) {
    if (fast == 0 || slow == 0) return CoreError::period_zero();
    // Equal periods are refused as well. Only slow is then tested against MAX_PERIOD, because fast
    // is already below it.
    if (fast >= slow) return CoreError::invalid_period("KVO needs fast < slow");
    if (slow > MAX_PERIOD) return max_period_error();
    KvoState s;
    s.fast_avg = EmaState::with_period(fast);
    s.slow_avg = EmaState::with_period(slow);
    s.fast = fast;
    s.slow = slow;
    return s;
}

Result<VzoState> vzo_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    VzoState s;
    s.signed_avg = EmaState::with_period(period);
    s.volume_avg = EmaState::with_period(period);
    s.period = period;
    return s;
}

}  // namespace qx
