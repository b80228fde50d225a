// The paired windows of per-bar terms that TDDeMarker, TDPressure and TDREI
// keep, and their sums, taken afresh from the stored terms at every step
// (from -0.0, oldest to newest) so that no rounding drift builds up.
#pragma once
#include <cstddef>
#include <cstdint>

#include "indicators/base/window_ring.hpp"

namespace qx {

// Two terms of one bar.
struct TdTermPair {
    double a;
    double b;
};

struct TdPairSums {
    double a;
    double b;
};

// Both sums in one pass; the two chains are independent, so their additions
// overlap. One loop of a fixed length over the window in arrival order, not
// the two runs either side of the ring's wrap, whose lengths change every row
// (a mispredicted loop exit per run).
inline TdPairSums td_pair_sums(const WindowRing<TdTermPair>& w) {
    double a = -0.0, b = -0.0;
    const std::size_t n = w.size();
    for (std::size_t i = 0; i < n; ++i) {
        const TdTermPair& t = w[i];
        a += t.a;
        b += t.b;
    }
    return {a, b};
}

}  // namespace qx
