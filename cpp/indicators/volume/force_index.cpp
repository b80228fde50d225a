#include "indicators/volume/force_index.hpp"

#include "core/period.hpp"

namespace qx {

Result<ForceIndexState> force_index_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    ForceIndexState s;
    s.avg = EmaState::with_period(period);
    s.period = period;
    return s;
}

}  // namespace qx
