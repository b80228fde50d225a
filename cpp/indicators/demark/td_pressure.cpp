/*
 * Checks the period, then sizes the ring of (pressure, volume) pairs to hold exactly that many
 * bars.
 */
#include "indicators/demark/td_pressure.hpp"

#include "core/period.hpp"

namespace qx {

Result<TdPressureState> td_pressure_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    TdPressureState s;
    s.period = period;
    s.terms = WindowRing<TdTermPair>(period);
    return s;
}

}  // namespace qx
