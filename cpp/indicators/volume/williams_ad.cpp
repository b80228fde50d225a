/*
 * Builds the AD oscillator state with a 13-value SMA, passing through any SMA creation error.
 */
#include "indicators/volume/williams_ad.hpp"

namespace qx {

Result<AdOscillatorState> ad_oscillator_state_new() {
    Result<SmaState> average = sma_state_new(13);
    if (!average.ok()) return average.error();
    AdOscillatorState s;
    s.average = std::move(average).value();
    return s;
}

}  // namespace qx
