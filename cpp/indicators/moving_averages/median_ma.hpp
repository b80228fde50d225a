// Rolling median of the last `period` inputs, read from a window kept in
// sorted order.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/sorted_window.hpp"

namespace qx {

struct MedianMaState {
    SortedWindow window;
    std::uint64_t period = 0;

    bool is_ready() const { return window.is_full(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() { window.clear(); }
};

Result<MedianMaState> median_ma_state_new(std::uint64_t period);
std::optional<double> median_ma_update(MedianMaState& s, double x);
void median_ma_batch(MedianMaState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
