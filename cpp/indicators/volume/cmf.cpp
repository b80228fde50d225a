#include "indicators/volume/cmf.hpp"

#include "core/period.hpp"

namespace qx {

Result<CmfState> cmf_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    CmfState s;
    s.period = period;
    s.flows = WindowRing<double>(period);
    s.volumes = WindowRing<double>(period);
    return s;
}

}  // namespace qx
