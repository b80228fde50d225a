#include "indicators/volatility/chaikin_volatility.hpp"

#include "core/numeric.hpp"
#include "core/period.hpp"

namespace qx {

Result<ChaikinVolatilityState> chaikin_volatility_state_new(std::uint64_t ema_period, std::uint64_t roc_period) {
    if (auto e = check_period(ema_period)) return *e;
    if (auto e = check_period(roc_period)) return *e;
    ChaikinVolatilityState s;
    s.ema = EmaState::with_period(ema_period);
    s.roc_window = WindowRing<double>(checked_add(roc_period, 1));
    s.ema_period = ema_period;
    s.roc_period = roc_period;
    return s;
}

}  // namespace qx
