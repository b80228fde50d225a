/*
 * Makes the imbalance and run bar states: the threshold must be finite and above zero, and the run
 * length must pass check_period. A refusal is returned as the error and no state is made.
 */
#include "indicators/bars/imbalance_run_bars.hpp"

#include "core/period.hpp"
#include "indicators/bars/bar_params.hpp"

namespace qx {

Result<ImbalanceBarsState> imbalance_bars_state_new(double threshold) {
    if (auto e = check_amount(threshold, "threshold must be finite and positive")) return *e;
    ImbalanceBarsState s;
    s.threshold = threshold;
    return s;
}

Result<RunBarsState> run_bars_state_new(std::uint64_t run_length) {
    if (auto e = check_period(run_length)) return *e;
    RunBarsState s;
    s.run_length = run_length;
    return s;
}

}  // namespace qx
