/*
 * Builds the intraday momentum index state: the period is checked before anything is built, then
 * the body window gets that period as its capacity.
 */
#include "indicators/momentum/intraday_momentum_index.hpp"

#include "core/batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"

namespace qx {

Result<ImiState> imi_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    ImiState s;
    s.window = WindowRing<ImiState::Body>(period);
    s.period = period;
    return s;
}

}  // namespace qx
