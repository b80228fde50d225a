/*
 * Builds the state around a smoothed-average state and hands the column batch to the shared
 * high/low/close stop batch with the per-candle update.
 */
#include "indicators/trend/modified_ma_stop.hpp"

#include "indicators/trend/stop_batch.hpp"

namespace qx {

Result<ModifiedMaStopState> modified_ma_stop_state_new(std::uint64_t period) {
    Result<SmmaState> smma = smma_state_new(period);
    // The period checks are the average's own, and its error passes through unchanged.
    if (!smma) return smma.error();
    ModifiedMaStopState s;
    s.smma = std::move(smma).value();
    s.period = period;
    return s;
}

Status modified_ma_stop_batch(ModifiedMaStopState& s, std::span<const double> high, std::span<const double> low,
                              std::span<const double> close, Rows<2> out) {
    return hlc_stop_batch<modified_ma_stop_update>(s, high, low, close, out);
}

}  // namespace qx
