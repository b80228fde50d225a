#include "indicators/trend/modified_ma_stop.hpp"

namespace qx {

Result<ModifiedMaStopState> modified_ma_stop_state_new(std::uint64_t period) {
    Result<SmmaState> smma = smma_state_new(period);
    if (!smma) return smma.error();
    ModifiedMaStopState s;
    s.smma = std::move(smma).value();
    s.period = period;
    return s;
}

}  // namespace qx
