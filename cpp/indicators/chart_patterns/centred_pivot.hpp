// The centred-window pivot test of PivotReversal and AndrewsPitchfork: the
// centre bar of a full window is a pivot high when its high is strictly above
// every other bar's high, a pivot low when its low is strictly below every
// other bar's low.
#pragma once
#include <cstddef>

#include "indicators/base/window_ring.hpp"

namespace qx {

struct HighLowBar {
    double high = 0.0;
    double low = 0.0;
};

// `centre` counts from the oldest bar of the full window `w`. The test does not
// depend on order, so the storage is read as it lies, the centre's slot left out.
inline void strict_extremes(const WindowRing<HighLowBar>& w, std::size_t centre, const HighLowBar& mid,
                            bool& is_high, bool& is_low) {
    const HighLowBar* d = w.data();
    const std::size_t n = w.size();
    const std::size_t skip = static_cast<std::size_t>(&w[centre] - d);
    bool hi = true, lo = true;
    for (std::size_t i = 0; i < skip; ++i) {
        hi &= mid.high > d[i].high;
        lo &= mid.low < d[i].low;
    }
    for (std::size_t i = skip + 1; i < n; ++i) {
        hi &= mid.high > d[i].high;
        lo &= mid.low < d[i].low;
    }
    is_high = hi;
    is_low = lo;
}

}  // namespace qx
