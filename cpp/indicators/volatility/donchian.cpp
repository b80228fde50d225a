#include "indicators/volatility/donchian.hpp"

#include "core/period.hpp"

namespace qx {

Result<DonchianState> donchian_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    DonchianState s;
    s.window = RangeWindow<false>(period);
    s.period = period;
    return s;
}

}  // namespace qx
