/*
 * Builds the D-wave state and tests whether the centre bar of its full window is a strict swing
 * high or swing low.
 */
#include "indicators/demark/td_dwave.hpp"

#include "core/period.hpp"

namespace qx {

Result<TdDWaveState> td_dwave_state_new(std::uint64_t strength) {
    if (auto e = check_period(strength)) return *e;
    TdDWaveState s;
    s.strength = strength;
    // The window holds 2 * strength + 1 bars: strength 2 gives 5 bars, with the centre at index 2
    // and two bars on each side.
    s.window = WindowRing<TdHighLow>(2 * strength + 1);
    return s;
}

void td_dwave_centre(const TdDWaveState& s, bool& is_high, bool& is_low) {
    const std::size_t centre = static_cast<std::size_t>(s.strength);
    const std::size_t n = s.window.size();
    const TdHighLow m = s.window[centre];
    bool high = true, low = true;
    // The stored bars in storage order: order does not matter for strict extremes.
    const TdHighLow* d = s.window.data();
    const TdHighLow* mid = &s.window[centre];
    for (std::size_t k = 0; k < n; ++k) {
        // The centre is skipped by address, because data() is in storage order while
        // window[centre] is in oldest-first order. A tie with any other bar fails the strict test.
        if (d + k == mid) continue;
        high &= m.high > d[k].high;
        low &= m.low < d[k].low;
    }
    is_high = high;
    is_low = low;
}

}  // namespace qx
