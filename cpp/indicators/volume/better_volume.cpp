#include "indicators/volume/better_volume.hpp"

#include "core/period.hpp"

namespace qx {

Result<BetterVolumeState> better_volume_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    BetterVolumeState s;
    // Reserved, not filled: a long window costs address space until bars arrive.
    s.volumes.reserve(period);
    s.products.reserve(period);
    s.ratios.reserve(period);
    s.period = period;
    return s;
}

}  // namespace qx
