// Donchian channels: the highest high and the lowest low of the last `period`
// candles, with their midpoint between them.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/momentum/window_extremes.hpp"

namespace qx {

struct DonchianState {
    // Highs and lows of the last `period` candles. The extremes are those a
    // scan from the oldest candle with strict comparisons finds (the oldest of
    // equal values stands), kept without scanning the window on every candle.
    RangeWindow<false> window;
    std::uint64_t period = 0;  // 1 .. MAX_PERIOD

    bool is_ready() const { return window.full(); }
    // The first channel comes with the `period`-th candle.
    std::uint64_t warmup_period() const { return period; }
    void reset() { window.clear(); }
};

// period 0, then above MAX_PERIOD.
Result<DonchianState> donchian_state_new(std::uint64_t period);

// (upper, middle, lower) once the window is full.
inline std::optional<std::array<double, 3>> donchian_update(DonchianState& s, const Candle& c) {
    s.window.push(c.high, c.low);
    if (!s.window.full()) return std::nullopt;
    const double upper = s.window.highest();
    const double lower = s.window.lowest();
    return std::array<double, 3>{upper, safe_midpoint(upper, lower), lower};
}

// The column batch (high, low): blocks whose rows all pass the candle checks
// go through the window's block push, then the row loop from the first block
// that failed on, so the failing row and its message are the row loop's.
Status donchian_batch(DonchianState& s, std::span<const double> high, std::span<const double> low, Rows<3> out);

}  // namespace qx
