#include "indicators/momentum/ultimate_oscillator.hpp"

#include "core/numeric.hpp"

namespace qx {

Result<UltimateOscillatorState> ultimate_oscillator_state_new(std::uint64_t short_period, std::uint64_t mid_period,
                                                        std::uint64_t long_period) {
    if (short_period == 0 || mid_period == 0 || long_period == 0) return CoreError::period_zero();
    std::uint64_t max = short_period;
    if (mid_period > max) max = mid_period;
    if (long_period > max) max = long_period;
    const std::uint64_t capacity = checked_add(max, 1);
    checked_mul(capacity, sizeof(UoPair));
    UltimateOscillatorState s;
    s.pairs = WindowRing<UoPair>(capacity);
    s.short_period = short_period;
    s.mid_period = mid_period;
    s.long_period = long_period;
    s.max_period = max;
    return s;
}

}  // namespace qx
