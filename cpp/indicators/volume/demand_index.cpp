/*
 * Builds the demand index state: period-long windows for volumes and ranges, and buying and
 * selling averages seeded from one value with alpha 2/(period+1), 0.2 for period 9.
 */
#include "indicators/volume/demand_index.hpp"

#include "core/period.hpp"

namespace qx {

Result<DemandIndexState> demand_index_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    DemandIndexState s;
    s.volumes = WindowRing<double>(period);
    s.ranges = WindowRing<double>(period);
    const double alpha = 2.0 / (static_cast<double>(period) + 1.0);
    s.buying = EmaState::with_alpha(1, alpha);
    s.selling = EmaState::with_alpha(1, alpha);
    s.period = period;
    return s;
}

}  // namespace qx
