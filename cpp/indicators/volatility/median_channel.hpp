// Median channel: the window median, plus and minus `multiplier` times the
// median absolute deviation from it (the plain MAD, no consistency constant).
#pragma once
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/sorted_deviations.hpp"
#include "core/sorted_window.hpp"

namespace qx {

struct MedianChannelState {
    SortedWindow window;              // the last `period` finite values
    std::uint64_t period = 0;         // 1 .. MAX_PERIOD
    double multiplier = 0.0;          // finite, > 0

    bool is_ready() const { return window.is_full(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() { window.clear(); }
};

// period 0, then above MAX_PERIOD, then the multiplier.
Result<MedianChannelState> median_channel_state_new(std::uint64_t period, double multiplier);

inline std::optional<std::array<double, 3>> median_channel_update(MedianChannelState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.window.push(x);
    if (!s.window.is_full()) return std::nullopt;
    const std::span<const double> v = s.window.values();
    const double median = sorted_quantile(v, 0.5);
    // The median of the deviations from the median, read by rank from the
    // window's two runs either side of it instead of listing them all.
    const std::size_t split = count_below_sorted(v, median);
    const auto dev = [median](double x) { return std::fabs(x - median); };
    const double mad =
        quantile_by_rank(v.size(), 0.5, [&](std::size_t k) { return deviation_pair(v, split, dev, k); });
    const double h = mad * s.multiplier;
    return std::array<double, 3>{median + h, median, median - h};
}

void median_channel_batch(MedianChannelState& s, std::span<const double> in, Rows<3> out);

}  // namespace qx
