/*
 * Makes the kagi and point-and-figure states. The kagi reversal, a price distance, is checked as
 * an amount. Point-and-figure checks its box size as an amount and its reversal, a count of boxes,
 * with check_period.
 */
#include "indicators/bars/kagi_point_figure_bars.hpp"

#include "core/period.hpp"
#include "indicators/bars/bar_params.hpp"

namespace qx {

Result<KagiBarsState> kagi_bars_state_new(double reversal) {
    if (auto e = check_amount(reversal, "reversal must be finite and positive")) return *e;
    KagiBarsState s;
    s.reversal = reversal;
    return s;
}

Result<PointFigureBarsState> point_figure_bars_state_new(double box_size, std::uint64_t reversal) {
    if (auto e = check_amount(box_size, "box_size must be finite and positive")) return *e;
    if (auto e = check_period(reversal)) return *e;
    PointFigureBarsState s;
    s.box_size = box_size;
    s.reversal = reversal;
    return s;
}

}  // namespace qx
