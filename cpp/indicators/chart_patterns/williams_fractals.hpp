// WilliamsFractals: whether the centre bar of the last five is an up fractal
// (its high strictly above the other four highs) or a down fractal (its low
// strictly below the other four lows), each with its price. Known two bars
// after the centre bar.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/contract.hpp"
#include "core/core_error.hpp"

namespace qx {

struct WilliamsFractalsState {
    // The last five (high, low) pairs, oldest first; `held` of them.
    std::array<double, 5> highs{};
    std::array<double, 5> lows{};
    std::size_t held = 0;

    void reset() { held = 0; }
    bool is_ready() const { return held == 5; }
    std::uint64_t warmup_period() const { return 5; }
};

inline Result<WilliamsFractalsState> williams_fractals_state_new() { return WilliamsFractalsState{}; }

// (up, down) from the fifth bar on, each cell empty when its fractal does not hold.
[[gnu::always_inline]] inline std::optional<std::array<std::optional<double>, 2>> williams_fractals_update(
    WilliamsFractalsState& s, const Candle& c) {
    if (s.held == 5) {
        for (std::size_t i = 1; i < 5; ++i) {
            s.highs[i - 1] = s.highs[i];
            s.lows[i - 1] = s.lows[i];
        }
        s.held = 4;
    }
    s.highs[s.held] = c.high;
    s.lows[s.held] = c.low;
    if (++s.held < 5) return std::nullopt;
    const auto& h = s.highs;
    const auto& l = s.lows;
    const bool up = (h[2] > h[0]) & (h[2] > h[1]) & (h[2] > h[3]) & (h[2] > h[4]);
    const bool down = (l[2] < l[0]) & (l[2] < l[1]) & (l[2] < l[3]) & (l[2] < l[4]);
    std::array<std::optional<double>, 2> out;
    if (up) out[0] = h[2];
    if (down) out[1] = l[2];
    return out;
}

// batch(high, low): rows of williams_fractals_update over the columns, the
// first bad row's candle error after the rows before it.
Status williams_fractals_batch(WilliamsFractalsState& s, std::span<const double> high, std::span<const double> low,
                               Rows<2> out);

}  // namespace qx
