#include "indicators/volume/vwap.hpp"

#include "core/period.hpp"

namespace qx {

Result<VwapState> vwap_state_new() { return VwapState{}; }

Result<AnchoredVwapState> anchored_vwap_state_new() { return AnchoredVwapState{}; }

Result<RollingVwapState> rolling_vwap_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    RollingVwapState s;
    s.window = WindowRing<VwapEntry>(period);
    s.period = period;
    return s;
}

void rolling_vwap_resum(RollingVwapState& s) {
    double pv = -0.0, vol = -0.0;
    s.window.for_each([&](const VwapEntry& e) {
        pv = pv + e.pv;
        vol = vol + e.volume;
    });
    s.pv_sum = pv;
    s.volume_sum = vol;
    s.since_resum = 0;
}

}  // namespace qx
