// Chandelier exit: a long stop `multiplier` ATRs below the highest high of the
// last `period` candles and a short stop as far above their lowest low. One
// length serves the window and the ATR.
#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <tuple>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/window_ring.hpp"
#include "indicators/trend/stop_rules.hpp"
#include "indicators/volatility/atr.hpp"

namespace qx {

struct ChandelierExitState {
    AtrState atr;
    WindowRing<double> highs;  // the last `period` highs, this candle's included
    WindowRing<double> lows;
    std::uint64_t period = 0;
    double multiplier = 0.0;

    bool is_ready() const { return highs.full(); }
    std::uint64_t warmup_period() const { return period; }
    std::tuple<std::uint64_t, double> params() const { return {period, multiplier}; }
    void reset() {
        atr.reset();
        highs.clear();
        lows.clear();
    }
};

// Multiplier, then the period; both windows are reserved in full (MemoryError
// when they cannot be).
Result<ChandelierExitState> chandelier_exit_state_new(std::uint64_t period, double multiplier);

// (long stop, short stop). The ATR steps on every candle, before the windows;
// both fill on the same candle.
inline std::optional<std::array<double, 2>> chandelier_exit_update(ChandelierExitState& s, const Candle& c) {
    const std::optional<double> atr = atr_update(s.atr, c.high, c.low, c.close);
    s.highs.push(c.high);
    s.lows.push(c.low);
    if (!s.highs.full() || !atr) return std::nullopt;
    const double hh = scan_max(s.highs.data(), s.highs.size(), -INFINITY);
    const double ll = scan_min(s.lows.data(), s.lows.size(), INFINITY);
    const double loss = *atr * s.multiplier;
    return std::array<double, 2>{hh - loss, ll + loss};
}

}  // namespace qx
