/*
 * Creates a Volume RSI state once check_period accepts the period; otherwise its error is
 * returned.
 */
#include "indicators/volume/volume_rsi.hpp"

#include "core/period.hpp"

namespace qx {

Result<VolumeRsiState> volume_rsi_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    VolumeRsiState s;
    s.period = period;
    return s;
}

}  // namespace qx
