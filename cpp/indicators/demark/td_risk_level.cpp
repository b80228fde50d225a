/*
 * Checks and builds the TD risk level state. Reset clears every running value and keeps only
 * lookback and target.
 */
#include "indicators/demark/td_risk_level.hpp"

#include "core/period.hpp"

namespace qx {

Result<TdRiskLevelState> td_risk_level_state_new(std::uint64_t lookback, std::uint64_t target) {
    if (auto e = check_nonzero(lookback)) return *e;
    if (auto e = check_nonzero(target)) return *e;
    TdRiskLevelState s;
    s.lookback = lookback;
    s.target = target;
    checked_add(lookback, 1);  // the warm-up count must be representable
    s.closes = WindowRing<double>(lookback);
    return s;
}

void TdRiskLevelState::reset() {
    // This is cleared too, so the first bar after a reset has no previous close for its true
    // range.
    prev_close.reset();
    buy_extreme.reset();
    sell_extreme.reset();
    buy_risk.reset();
    sell_risk.reset();
    closes.clear();
    count.reset();
    has_output = false;
}

}  // namespace qx
