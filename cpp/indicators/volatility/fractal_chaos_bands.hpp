// Fractal chaos bands: the high of the latest confirmed up fractal and the low
// of the latest confirmed down fractal. A candle is an up (down) fractal when
// the `k` candles on each side of it all have strictly lower highs (strictly
// higher lows); it is confirmed once the `k` candles after it have arrived,
// and each band holds its level until a newer fractal of its kind replaces it.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct FractalChaosBandsState {
    std::optional<double> upper;  // high of the latest up fractal
    std::optional<double> lower;  // low of the latest down fractal
    WindowRing<double> highs;     // 2k + 1 candles, oldest first
    WindowRing<double> lows;      // pushed and cleared with `highs`
    std::uint64_t k = 0;          // 1 .. MAX_PERIOD candles on each side

    // Both fractals seen; not implied by the window being full.
    bool is_ready() const { return upper.has_value() && lower.has_value(); }
    // The earliest candle that can give bands, not a promise of one.
    std::uint64_t warmup_period() const { return 2 * k + 1; }
    void reset() {
        upper.reset();
        lower.reset();
        highs.clear();
        lows.clear();
    }
};

// k 0, then above MAX_PERIOD.
Result<FractalChaosBandsState> fractal_chaos_bands_state_new(std::uint64_t k);

// (upper, lower) once both kinds of fractal have been confirmed.
inline std::optional<std::array<double, 2>> fractal_chaos_bands_update(FractalChaosBandsState& s, const Candle& c) {
    s.highs.push(c.high);
    s.lows.push(c.low);
    if (!s.highs.full()) return std::nullopt;
    const std::size_t mid = static_cast<std::size_t>(s.k);
    const std::size_t len = s.highs.size();
    const double ch = s.highs[mid];
    const double cl = s.lows[mid];
    bool up = true;
    bool down = true;
    for (std::size_t i = 0; i < len && (up || down); ++i) {
        if (i == mid) continue;
        up = up && s.highs[i] < ch;
        down = down && s.lows[i] > cl;
    }
    if (up) s.upper = ch;
    if (down) s.lower = cl;
    if (s.upper && s.lower) return std::array<double, 2>{*s.upper, *s.lower};
    return std::nullopt;
}

}  // namespace qx
