/*
 * Creates the Chande-Kroll state and runs its update over high, low and close columns. The
 * multiplier is checked first, then stop_period, then atr_period inside atr_state_new, and the
 * first failure is returned.
 */
#include "indicators/trend/chande_kroll.hpp"

#include "core/period.hpp"
#include "indicators/trend/stop_batch.hpp"

namespace qx {

Result<ChandeKrollState> chande_kroll_state_new(std::uint64_t atr_period, double atr_multiplier,
                                                std::uint64_t stop_period) {
    if (auto e = check_multiplier(atr_multiplier)) return *e;
    if (auto e = check_period(stop_period)) return *e;
    Result<AtrState> atr = atr_state_new(atr_period);
    if (!atr) return atr.error();
    ChandeKrollState s;
    s.atr = std::move(atr).value();
    // The price windows take the ATR's length, so their extremes cover the same candles the ATR is
    // built over.
    s.highs = WindowRing<double>(atr_period);
    s.lows = WindowRing<double>(atr_period);
    // The stop windows hold first stops only, one per candle after the price windows are full.
    s.high_stops = WindowRing<double>(stop_period);
    s.low_stops = WindowRing<double>(stop_period);
    s.atr_period = atr_period;
    s.atr_multiplier = atr_multiplier;
    s.stop_period = stop_period;
    return s;
}

Status chande_kroll_batch(ChandeKrollState& s, std::span<const double> high, std::span<const double> low,
                          std::span<const double> close, Rows<2> out) {
    return hlc_stop_batch<chande_kroll_update>(s, high, low, close, out);
}

}  // namespace qx
