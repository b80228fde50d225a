// Ichimoku: the conversion line (tenkan), the base line (kijun), the two
// leading spans, computed on each candle and handed out displacement - 1
// candles later, and the lagging span, the close of displacement - 1 candles
// earlier. Each line is absent until it exists, so every update gives a row
// of five cells, any of which may be empty.
#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct IchimokuState {
    WindowRing<double> highs;   // the newest senkou_b_period highs
    WindowRing<double> lows;    // and lows
    WindowRing<double> lead_a;  // span A as computed on each of the last `displacement` candles, NaN if none
    WindowRing<double> lead_b;  // span B likewise
    WindowRing<double> closes;  // the last `displacement` closes
    std::uint64_t tenkan_period = 0;
    std::uint64_t kijun_period = 0;
    std::uint64_t senkou_b_period = 0;
    std::uint64_t displacement = 0;
    bool started = false;

    std::array<std::uint64_t, 4> periods() const {
        return {tenkan_period, kijun_period, senkou_b_period, displacement};
    }
    bool is_ready() const { return started; }
    // The row itself comes from the first candle on.
    std::uint64_t warmup_period() const { return 1; }
    void reset() {
        highs.clear();
        lows.clear();
        lead_a.clear();
        lead_b.clear();
        closes.clear();
        started = false;
    }
};

// Any period 0 -> PeriodZero; unless tenkan < kijun < senkou_b ->
// InvalidPeriod. No upper bound: rings that cannot be reserved are a MemoryError.
Result<IchimokuState> ichimoku_state_new(std::uint64_t tenkan_period, std::uint64_t kijun_period,
                                         std::uint64_t senkou_b_period, std::uint64_t displacement);

// (tenkan, kijun, senkou_a, senkou_b, chikou), each present or not.
std::array<std::optional<double>, 5> ichimoku_update(IchimokuState& s, const Candle& c);

}  // namespace qx
