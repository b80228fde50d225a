/*
 * Checks and builds the TD lines state. Reset returns every field except lookback and target to
 * its starting value.
 */
#include "indicators/demark/td_lines.hpp"

#include "core/period.hpp"

namespace qx {

Result<TdLinesState> td_lines_state_new(std::uint64_t lookback, std::uint64_t target) {
    if (auto e = check_nonzero(lookback)) return *e;
    if (auto e = check_nonzero(target)) return *e;
    TdLinesState s;
    s.lookback = lookback;
    s.target = target;
    checked_add(lookback, 1);  // the warm-up count must be representable
    s.closes = WindowRing<double>(lookback);
    return s;
}

void TdLinesState::reset() {
    resistance.reset();
    support.reset();
    closes.clear();
    count.reset();
    // These are the same infinities the step writes when a run ends, so no extreme from an earlier
    // run carries over.
    run_high = -std::numeric_limits<double>::infinity();
    run_low = std::numeric_limits<double>::infinity();
    has_output = false;
}

}  // namespace qx
