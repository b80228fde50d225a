/*
 * Builds TD setup state once a zero lookback or target has been rejected, with a close window
 * sized to the lookback.
 */
#include "indicators/demark/td_setup.hpp"

#include "core/numeric.hpp"
#include "core/period.hpp"

namespace qx {

Result<TdSetupState> td_setup_state_new(std::uint64_t lookback, std::uint64_t target) {
    if (auto e = check_nonzero(lookback)) return *e;
    if (auto e = check_nonzero(target)) return *e;
    TdSetupState s;
    s.lookback = lookback;
    s.target = target;
    checked_add(lookback, 1);  // the warm-up count must be representable
    // The window holds exactly `lookback` closes, and td_setup_step only counts once it is full,
    // so the oldest close is the reference.
    s.closes = WindowRing<double>(lookback);
    return s;
}

}  // namespace qx
