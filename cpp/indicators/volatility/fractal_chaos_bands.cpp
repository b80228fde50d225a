/*
 * Builds a fractal chaos bands state: it checks k, then allocates the high and low buffers, each
 * of which holds every window value twice.
 */
#include "indicators/volatility/fractal_chaos_bands.hpp"

#include "core/numeric.hpp"
#include "core/period.hpp"

namespace qx {

Result<FractalChaosBandsState> fractal_chaos_bands_state_new(std::uint64_t k) {
    if (auto e = check_period(k)) return *e;
    // For example, k = 2 gives 5 slots and 10 stored doubles per buffer.
    const std::uint64_t slots = checked_add(checked_mul(k, 2), 1);
    const std::uint64_t stored = checked_mul(slots, 2);
    checked_mul(stored, sizeof(double));
    FractalChaosBandsState s;
    s.highs.reset(new double[static_cast<std::size_t>(stored)]);
    s.lows.reset(new double[static_cast<std::size_t>(stored)]);
    s.len = static_cast<std::size_t>(slots);
    s.k = k;
    return s;
}

}  // namespace qx
