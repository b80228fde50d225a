// Chande-Kroll stop: first stops an ATR multiple inside the highest high and
// the lowest low of the last `atr_period` candles, then the lowest of the
// recent low-side first stops (long stop) and the highest of the recent
// high-side first stops (short stop) over `stop_period` bars.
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
#include "indicators/base/window_ring.hpp"
#include "indicators/trend/stop_rules.hpp"
#include "indicators/volatility/atr.hpp"

namespace qx {

struct ChandeKrollState {
    AtrState atr;
    WindowRing<double> highs;       // atr_period candles
    WindowRing<double> lows;
    WindowRing<double> high_stops;  // stop_period bars that formed first stops
    WindowRing<double> low_stops;
    CarriedMax highest;       // of `highs`
    CarriedMin lowest;        // of `lows`
    CarriedMax highest_stop;  // of `high_stops`
    CarriedMin lowest_stop;   // of `low_stops`
    std::uint64_t atr_period = 0;
    double atr_multiplier = 0.0;
    std::uint64_t stop_period = 0;

    bool is_ready() const { return high_stops.full(); }
    // Warm-up p + q - 1: both are at most MAX_PERIOD, so the sum cannot wrap.
    std::uint64_t warmup_period() const { return atr_period + stop_period - 1; }
    std::tuple<std::uint64_t, double, std::uint64_t> params() const {
        return {atr_period, atr_multiplier, stop_period};
    }
    void reset() {
        atr.reset();
        highs.clear();
        lows.clear();
        high_stops.clear();
        low_stops.clear();
        highest.reset();
        lowest.reset();
        highest_stop.reset();
        lowest_stop.reset();
    }
};

// Multiplier, then stop_period, then atr_period; the four windows are
// reserved in full (MemoryError when they cannot be).
Result<ChandeKrollState> chande_kroll_state_new(std::uint64_t atr_period, double atr_multiplier,
                                                std::uint64_t stop_period);

// (stop_long, stop_short). The four extremes are carried, not rescanned every
// candle; they are what a scan of each window gives.
inline std::optional<std::array<double, 2>> chande_kroll_update(ChandeKrollState& s, const Candle& c) {
    const std::optional<double> atr = atr_update(s.atr, c.high, c.low, c.close);
    s.highest.push(s.highs, c.high);
    s.lowest.push(s.lows, c.low);
    if (!atr || !s.highs.full()) return std::nullopt;
    const double offset = *atr * s.atr_multiplier;
    s.highest_stop.push(s.high_stops, s.highest.value - offset);
    s.lowest_stop.push(s.low_stops, s.lowest.value + offset);
    if (!s.high_stops.full()) return std::nullopt;
    return std::array<double, 2>{s.lowest_stop.value, s.highest_stop.value};
}

// Columns high, low, close (equally long; the caller checked): the rows
// before the first failing candle are applied, that candle's first failing
// check is the error.
Status chande_kroll_batch(ChandeKrollState& s, std::span<const double> high, std::span<const double> low,
                          std::span<const double> close, Rows<2> out);

}  // namespace qx
