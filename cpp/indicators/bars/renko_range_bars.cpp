/*
 * Makes the renko and range bar states, each refusing a box size or range that is not finite and
 * above zero before any state is made.
 */
#include "indicators/bars/renko_range_bars.hpp"

#include "indicators/bars/bar_params.hpp"

namespace qx {

Result<RenkoBarsState> renko_bars_state_new(double box_size) {
    if (auto e = check_amount(box_size, "box_size must be finite and positive")) return *e;
    RenkoBarsState s;
    s.box_size = box_size;
    return s;
}

Result<RangeBarsState> range_bars_state_new(double range) {
    if (auto e = check_amount(range, "range must be finite and positive")) return *e;
    RangeBarsState s;
    s.range = range;
    return s;
}

}  // namespace qx
