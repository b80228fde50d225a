#include "indicators/trend/elder_safezone.hpp"

#include "core/period.hpp"

namespace qx {

Result<ElderSafeZoneState> elder_safezone_state_new(std::uint64_t period, double coeff) {
    if (auto e = check_period(period)) return *e;
    if (auto e = check_multiplier(coeff)) return *e;
    ElderSafeZoneState s;
    s.down = WindowRing<double>(period);
    s.up = WindowRing<double>(period);
    s.period = period;
    s.coeff = coeff;
    return s;
}

}  // namespace qx
