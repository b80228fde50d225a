/*
 * Checks the period. The history ring holds a fixed eight bars, and the terms ring holds one pair
 * for each bar of the period.
 */
#include "indicators/demark/td_rei.hpp"

#include "core/period.hpp"

namespace qx {

Result<TdReiState> td_rei_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    TdReiState s;
    s.period = period;
    s.history = WindowRing<TdBar>(8);
    s.terms = WindowRing<TdTermPair>(period);
    return s;
}

}  // namespace qx
