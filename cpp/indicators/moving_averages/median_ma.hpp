// Rolling median of the last `period` inputs, read from a window kept in
// sorted order.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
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
// Inline so that the caller receives the value in registers.
inline std::optional<double> median_ma_update(MedianMaState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.window.push(x);
    if (!s.window.is_full()) return std::nullopt;
    const std::size_t n = s.window.size();
    const std::size_t h = n / 2;
    if (n % 2 == 1) return s.window.sorted_at(h);
    // Two huge values of one sign must not overflow to infinity.
    return safe_midpoint(s.window.sorted_at(h - 1), s.window.sorted_at(h));
}
void median_ma_batch(MedianMaState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
