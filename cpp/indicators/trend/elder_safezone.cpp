/*
 * Validates period and coeff before reserving both penetration rings at the same length. The
 * column batch feeds each high, low, close candle to elder_safezone_update through hlc_stop_batch.
 */
#include "indicators/trend/elder_safezone.hpp"

#include "core/period.hpp"
#include "indicators/trend/stop_batch.hpp"

namespace qx {

Result<ElderSafeZoneState> elder_safezone_state_new(std::uint64_t period, double coeff) {
    if (auto e = check_period(period)) return *e;
    if (auto e = check_multiplier(coeff)) return *e;
    ElderSafeZoneState s;
    // Both rings share one length and are pushed together, so down.full() alone decides when the
    // update starts giving values.
    s.down = WindowRing<double>(period);
    s.up = WindowRing<double>(period);
    s.period = period;
    s.coeff = coeff;
    return s;
}

Status elder_safezone_batch(ElderSafeZoneState& s, std::span<const double> high, std::span<const double> low,
                            std::span<const double> close, Rows<2> out) {
    return hlc_stop_batch<elder_safezone_update>(s, high, low, close, out);
}

}  // namespace qx
