// Hurst channel: a simple moving average of the close, plus and minus
// `multiplier` times the high-low range of the same `period` candles.
#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "indicators/base/sma.hpp"
#include "indicators/momentum/window_extremes.hpp"

namespace qx {

struct HurstChannelState {
    // Highs and lows of the last `period` candles; their extremes are those a
    // scan from the oldest value with strict comparisons finds.
    RangeWindow<false> window;
    SmaState sma;  // of the closes
    std::uint64_t period = 0;  // 1 .. MAX_PERIOD
    double multiplier = 0.0;   // finite, > 0

    bool is_ready() const { return sma.is_ready(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        window.clear();
        sma.reset();
    }
};

// multiplier first, then period 0, then above MAX_PERIOD.
Result<HurstChannelState> hurst_channel_state_new(std::uint64_t period, double multiplier);

// (upper, middle, lower) once `period` candles are held. The high and low are
// stored before the average steps, on every candle.
inline std::optional<std::array<double, 3>> hurst_channel_update(HurstChannelState& s, const Candle& c) {
    s.window.push(c.high, c.low);
    const std::optional<double> m = sma_update(s.sma, c.close);
    if (!m) return std::nullopt;
    const double w = (s.window.highest() - s.window.lowest()) * s.multiplier;
    return std::array<double, 3>{*m + w, *m, *m - w};
}

}  // namespace qx
