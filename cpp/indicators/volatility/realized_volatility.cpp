#include "indicators/volatility/realized_volatility.hpp"

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<RealizedVolatilityState> realized_volatility_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    RealizedVolatilityState s;
    s.returns = WindowRing<double>(period);
    s.period = period;
    return s;
}

void realized_volatility_batch(RealizedVolatilityState& s, std::span<const double> in, std::span<double> out) {
    run_route([&] { local_batch(s, in, out, inline_step<realized_volatility_update>); });
}

}  // namespace qx
