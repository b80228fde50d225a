/*
 * Builds the tick, volume and dollar bar states, returning the check's error instead of a state
 * when the threshold is rejected.
 */
#include "indicators/bars/activity_bars.hpp"

#include "core/period.hpp"
#include "indicators/bars/bar_params.hpp"

namespace qx {

Result<TickBarsState> tick_bars_state_new(std::uint64_t ticks) {
    if (auto e = check_period(ticks)) return *e;
    TickBarsState s;
    // The bar in progress and its sums keep their zero defaults, so the first candle opens a bar.
    s.ticks = ticks;
    return s;
}

Result<VolumeBarsState> volume_bars_state_new(double volume_per_bar) {
    if (auto e = check_amount(volume_per_bar, "volume_per_bar must be finite and positive")) return *e;
    VolumeBarsState s;
    s.volume_per_bar = volume_per_bar;
    return s;
}

Result<DollarBarsState> dollar_bars_state_new(double dollar_per_bar) {
    if (auto e = check_amount(dollar_per_bar, "dollar_per_bar must be finite and positive")) return *e;
    DollarBarsState s;
    s.dollar_per_bar = dollar_per_bar;
    return s;
}

}  // namespace qx
