// Fractal chaos bands: the high of the latest confirmed up fractal and the low
// of the latest confirmed down fractal. A candle is an up (down) fractal when
// the `k` candles on each side of it all have strictly lower highs (strictly
// higher lows); it is confirmed once the `k` candles after it have arrived,
// and each band holds its level until a newer fractal of its kind replaces it.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"

namespace qx {

struct FractalChaosBandsState {
    std::optional<double> upper;  // high of the latest up fractal
    std::optional<double> lower;  // low of the latest down fractal
    // The highs and lows of the last 2k + 1 candles. Each value is stored
    // twice, at its slot and one window length further, so the window from
    // its oldest candle is always one contiguous run: [head, head + len).
    // Allocated uninitialised: a long window costs address space only as far
    // as it fills.
    std::unique_ptr<double[]> highs;
    std::unique_ptr<double[]> lows;
    std::size_t len = 0;    // 2k + 1
    std::size_t head = 0;   // slot of the oldest candle once full
    std::size_t count = 0;  // candles held, up to len
    std::uint64_t k = 0;    // 1 .. MAX_PERIOD candles on each side

    // Both fractals seen; not implied by the window being full.
    bool is_ready() const { return upper.has_value() && lower.has_value(); }
    // The earliest candle that can give bands, not a promise of one.
    std::uint64_t warmup_period() const { return 2 * k + 1; }
    void reset() {
        upper.reset();
        lower.reset();
        head = 0;
        count = 0;
    }
};

// k 0, then above MAX_PERIOD.
Result<FractalChaosBandsState> fractal_chaos_bands_state_new(std::uint64_t k);

// (upper, lower) once both kinds of fractal have been confirmed.
inline std::optional<std::array<double, 2>> fractal_chaos_bands_update(FractalChaosBandsState& s, const Candle& c) {
    const std::size_t len = s.len;
    std::size_t slot;
    if (s.count < len) {
        slot = s.count++;
    } else {
        slot = s.head;
        s.head = s.head + 1 == len ? 0 : s.head + 1;
    }
    s.highs[slot] = s.highs[slot + len] = c.high;
    s.lows[slot] = s.lows[slot + len] = c.low;
    if (s.count < len) return std::nullopt;
    const double* hw = s.highs.get() + s.head;
    const double* lw = s.lows.get() + s.head;
    const std::size_t mid = static_cast<std::size_t>(s.k);
    const double ch = hw[mid];
    const double cl = lw[mid];
    // The middle candle is never strictly below or above itself (its prices
    // are finite), so the others all qualify exactly when 2k do.
    std::size_t below = 0;
    std::size_t above = 0;
    for (std::size_t i = 0; i < len; ++i) {
        below += hw[i] < ch ? 1 : 0;
        above += lw[i] > cl ? 1 : 0;
    }
    if (below == len - 1) s.upper = ch;
    if (above == len - 1) s.lower = cl;
    if (s.upper && s.lower) return std::array<double, 2>{*s.upper, *s.lower};
    return std::nullopt;
}

}  // namespace qx
