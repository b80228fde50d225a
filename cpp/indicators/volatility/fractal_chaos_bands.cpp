#include "indicators/volatility/fractal_chaos_bands.hpp"

#include "core/numeric.hpp"
#include "core/period.hpp"

namespace qx {

Result<FractalChaosBandsState> fractal_chaos_bands_state_new(std::uint64_t k) {
    if (auto e = check_period(k)) return *e;
    const std::uint64_t slots = checked_add(checked_mul(k, 2), 1);
    FractalChaosBandsState s;
    s.highs = WindowRing<double>(slots);
    s.lows = WindowRing<double>(slots);
    s.k = k;
    return s;
}

}  // namespace qx
