// The paired windows of per-bar terms that TDDeMarker, TDPressure and TDREI
// keep, and their sums, taken afresh from the stored terms at every step
// (from -0.0, oldest to newest) so that no rounding drift builds up.
#pragma once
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

// Both sums in one pass; the two chains are independent, so their additions overlap.
inline TdPairSums td_pair_sums(const WindowRing<TdTermPair>& w) {
    double a = -0.0, b = -0.0;
    w.for_each([&](const TdTermPair& t) {
        a += t.a;
        b += t.b;
    });
    return {a, b};
}

}  // namespace qx
