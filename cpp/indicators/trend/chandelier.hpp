// Chandelier exit: a long stop `multiplier` ATRs below the highest high of the
// last `period` candles and a short stop as far above their lowest low. One
// length serves the window and the ATR.
#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <tuple>

#include "core/candle.hpp"
#include "core/contract.hpp"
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
    CarriedMax highest;  // of `highs`
    CarriedMin lowest;   // of `lows`
    std::uint64_t period = 0;
    double multiplier = 0.0;

    bool is_ready() const { return highs.full(); }
    std::uint64_t warmup_period() const { return period; }
    std::tuple<std::uint64_t, double> params() const { return {period, multiplier}; }
    void reset() {
        atr.reset();
        highs.clear();
        lows.clear();
        highest.reset();
        lowest.reset();
    }
};

// Multiplier, then the period; both windows are reserved in full (MemoryError
// when they cannot be).
Result<ChandelierExitState> chandelier_exit_state_new(std::uint64_t period, double multiplier);

// (long stop, short stop). The ATR steps on every candle, before the windows;
// both fill on the same candle. The extremes are carried, not rescanned every
// candle; they are what a scan of the window gives.
inline std::optional<std::array<double, 2>> chandelier_exit_update(ChandelierExitState& s, const Candle& c) {
    const std::optional<double> atr = atr_update(s.atr, c.high, c.low, c.close);
    s.highest.push(s.highs, c.high);
    s.lowest.push(s.lows, c.low);
    if (!s.highs.full() || !atr) return std::nullopt;
    const double loss = *atr * s.multiplier;
    return std::array<double, 2>{s.highest.value - loss, s.lowest.value + loss};
}

// Columns high, low, close (equally long; the caller checked): the rows
// before the first failing candle are applied, that candle's first failing
// check is the error.
Status chandelier_exit_batch(ChandelierExitState& s, std::span<const double> high, std::span<const double> low,
                             std::span<const double> close, Rows<2> out);

}  // namespace qx
