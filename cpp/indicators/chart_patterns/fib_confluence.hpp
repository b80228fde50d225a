// FibConfluence: the price zone where the 0.382, 0.5 and 0.618 retracements of
// the recent swing legs crowd together. Every level is tried as the centre of
// a cluster of the levels within 3 % of it; the densest cluster (the latest
// among equals) gives its mean price and its size.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/core_error.hpp"
#include "indicators/chart_patterns/fibonacci.hpp"

namespace qx {

struct FibCluster {
    std::size_t count = 0;
    double sum = -0.0;
};

// The levels within tolerance of `candidate` (itself included), added in list
// order from -0.0.
inline FibCluster fib_cluster_around(const double* levels, std::size_t n, double candidate) {
    FibCluster c;
    for (std::size_t i = 0; i < n; ++i) {
        if (approx_equal(levels[i], candidate, 0.03)) {
            ++c.count;
            c.sum += levels[i];
        }
    }
    return c;
}

// (price, strength) of the densest cluster among the held pivots' legs; none
// with fewer than three pivots.
inline std::optional<std::array<double, 2>> fib_confluence_levels(const SwingTracker& t) {
    if (t.count <= 2) return std::nullopt;
    std::array<double, 3 * (SwingTracker::CAPACITY - 1)> levels;
    std::size_t n = 0;
    for (std::size_t j = 0; j + 1 < t.count; ++j) {
        const double e = t.pivots[j + 1].price, w = t.pivots[j].price - e;
        levels[n++] = w * 0.382 + e;
        levels[n++] = w * 0.5 + e;
        levels[n++] = w * 0.618 + e;
    }
    if (n == 0) internal_error("at least two legs guarantee a non-empty level set");
    FibCluster best = fib_cluster_around(levels.data(), n, levels[0]);
    for (std::size_t i = 1; i < n; ++i) {
        const FibCluster c = fib_cluster_around(levels.data(), n, levels[i]);
        if (c.count >= best.count) best = c;
    }
    const double count = static_cast<double>(best.count);
    return std::array<double, 2>{best.sum / count, count};
}

struct FibConfluenceTool {
    static constexpr std::size_t max_pivots = 6, needed = 3, k = 2;
    static constexpr std::uint64_t warmup = 3;
    static constexpr bool prices_only = true;
    static std::array<double, k> levels(const SwingTracker& t) { return *fib_confluence_levels(t); }
};

}  // namespace qx
