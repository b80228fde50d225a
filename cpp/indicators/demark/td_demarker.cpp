/*
 * Checks the period, then sizes the ring of (DeMax, DeMin) pairs to hold exactly that many bars.
 */
#include "indicators/demark/td_demarker.hpp"

#include "core/period.hpp"

namespace qx {

Result<TdDeMarkerState> td_demarker_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    TdDeMarkerState s;
    s.period = period;
    s.terms = WindowRing<TdTermPair>(period);
    return s;
}

}  // namespace qx
