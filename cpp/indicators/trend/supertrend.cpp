/*
 * Builds a SuperTrend state from an ATR state plus the multiplier, and runs supertrend_update over
 * high, low and close columns through the shared high-low-close stop batch, which writes (value,
 * direction) rows.
 */
#include "indicators/trend/supertrend.hpp"

#include "core/period.hpp"
#include "indicators/trend/stop_batch.hpp"

namespace qx {

Result<SuperTrendState> supertrend_state_new(std::uint64_t atr_period, double multiplier) {
    // Because the multiplier is checked first, a bad multiplier with a bad period reports the
    // multiplier error.
    if (auto e = check_multiplier(multiplier)) return *e;
    Result<AtrState> atr = atr_state_new(atr_period);
    if (!atr) return atr.error();
    SuperTrendState s;
    s.atr = std::move(atr).value();
    s.multiplier = multiplier;
    s.atr_period = atr_period;
    return s;
}

Status supertrend_batch(SuperTrendState& s, std::span<const double> high, std::span<const double> low,
                        std::span<const double> close, Rows<2> out) {
    return hlc_stop_batch<supertrend_update>(s, high, low, close, out);
}

}  // namespace qx
