#include "indicators/volatility/bipower_variation.hpp"

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<BipowerVariationState> bipower_variation_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    if (period == 1) return CoreError::invalid_period("bipower variation period must be >= 2");
    BipowerVariationState s;
    s.returns = WindowRing<double>(period);
    s.period = period;
    return s;
}

void bipower_variation_batch(BipowerVariationState& s, std::span<const double> in, std::span<double> out) {
    run_route([&] { local_batch(s, in, out, inline_step<bipower_variation_update>); });
}

}  // namespace qx
