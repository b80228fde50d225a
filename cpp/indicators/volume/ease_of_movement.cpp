#include "indicators/volume/ease_of_movement.hpp"

#include "core/period.hpp"

namespace qx {

Result<EaseOfMovementState> ease_of_movement_state_new(std::uint64_t period, double divisor) {
    if (auto e = check_period(period)) return *e;
    if (auto e = check_multiplier(divisor)) return *e;
    EaseOfMovementState s;
    s.window = WindowRing<double>(period);
    s.period = period;
    s.divisor = divisor;
    return s;
}

Result<TsvState> tsv_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    TsvState s;
    s.window = WindowRing<double>(period);
    s.period = period;
    return s;
}

}  // namespace qx
