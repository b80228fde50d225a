// Chande-Kroll stop: first stops an ATR multiple inside the highest high and
// the lowest low of the last `atr_period` candles, then the lowest of the
// recent low-side first stops (long stop) and the highest of the recent
// high-side first stops (short stop) over `stop_period` bars.
#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <tuple>

#include "core/candle.hpp"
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
    }
};

// Multiplier, then stop_period, then atr_period; the four windows are
// reserved in full (MemoryError when they cannot be).
Result<ChandeKrollState> chande_kroll_state_new(std::uint64_t atr_period, double atr_multiplier,
                                                std::uint64_t stop_period);

// (stop_long, stop_short).
inline std::optional<std::array<double, 2>> chande_kroll_update(ChandeKrollState& s, const Candle& c) {
    const std::optional<double> atr = atr_update(s.atr, c.high, c.low, c.close);
    s.highs.push(c.high);
    s.lows.push(c.low);
    if (!atr || !s.highs.full()) return std::nullopt;
    const double hh = scan_max(s.highs.data(), s.highs.size(), -INFINITY);
    const double ll = scan_min(s.lows.data(), s.lows.size(), INFINITY);
    const double offset = *atr * s.atr_multiplier;
    s.high_stops.push(hh - offset);
    s.low_stops.push(ll + offset);
    if (!s.high_stops.full()) return std::nullopt;
    const double stop_short = scan_max(s.high_stops.data(), s.high_stops.size(), -INFINITY);
    const double stop_long = scan_min(s.low_stops.data(), s.low_stops.size(), INFINITY);
    return std::array<double, 2>{stop_long, stop_short};
}

}  // namespace qx
