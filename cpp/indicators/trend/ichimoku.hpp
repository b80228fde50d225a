// Ichimoku: the conversion line (tenkan), the base line (kijun), the two
// leading spans, computed on each candle and handed out displacement - 1
// candles later, and the lagging span, the close of displacement - 1 candles
// earlier. Each line is absent until it exists, so every update gives a row
// of five cells, any of which may be empty.
#pragma once
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

// The highest high and lowest low of the newest `length` entries, as one scan
// from the oldest of them with strict compares finds them (the oldest copy of
// equal values stands), carried across pushes: the entries are scanned again
// only when the one leaving equals the extreme held.
struct TailExtremes {
    std::uint64_t length = 0;
    double hi = 0.0;
    double lo = 0.0;
};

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
    std::array<TailExtremes, 3> lines;  // over tenkan_period, kijun_period, senkou_b_period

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
        for (TailExtremes& t : lines) {
            t.hi = -std::numeric_limits<double>::infinity();
            t.lo = std::numeric_limits<double>::infinity();
        }
    }
};

// Any period 0 -> PeriodZero; unless tenkan < kijun < senkou_b ->
// InvalidPeriod. No upper bound: rings that cannot be reserved are a MemoryError.
Result<IchimokuState> ichimoku_state_new(std::uint64_t tenkan_period, std::uint64_t kijun_period,
                                         std::uint64_t senkou_b_period, std::uint64_t displacement);

// (tenkan, kijun, senkou_a, senkou_b, chikou), each present or not.
std::array<std::optional<double>, 5> ichimoku_update(IchimokuState& s, const Candle& c);

// The column batch: the rows of update(candle) over the columns.
Status ichimoku_batch(IchimokuState& s, std::span<const double> high, std::span<const double> low,
                      std::span<const double> close, Rows<5> out);

}  // namespace qx
