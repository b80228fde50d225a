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

void cmf_resum(CmfState& s) {
    s.flow_sum = window_sum(s.flows);
    s.volume_sum = window_sum(s.volumes);
    const std::size_t n = s.flows.size();
    s.guard.rescan(s.period, n, [&](auto&& f) {
        for (std::size_t k = 0; k < n; ++k) f(magnitude_of(s.flows[k], s.volumes[k]));
    });
}

}  // namespace qx
