#include "indicators/momentum/williams_r.hpp"

#include "core/period.hpp"

namespace qx {

Result<WilliamsRState> williams_r_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    WilliamsRState s;
    s.window = RangeWindow<false>(period);
    s.period = period;
    return s;
}

}  // namespace qx
