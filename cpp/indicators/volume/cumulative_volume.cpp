#include "indicators/volume/cumulative_volume.hpp"

#include "core/numeric.hpp"

namespace qx {

Result<TradeVolumeIndexState> trade_volume_index_state_new(double min_tick) {
    if (!is_finite(min_tick) || min_tick < 0.0)
        return CoreError::invalid_parameter("trade volume index min_tick must be finite and non-negative");
    TradeVolumeIndexState s;
    s.min_tick = min_tick;
    return s;
}

}  // namespace qx
