// Ichimoku: the conversion line (tenkan), the base line (kijun), the two
// leading spans, computed on each candle and handed out displacement - 1
// candles later, and the lagging span, the close of displacement - 1 candles
// earlier. Each line is absent until it exists, so every update gives a row
// of five cells, any of which may be empty.
#pragma once
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

// The newest `cap` values of a series, each written twice (at its slot and at
// slot + cap) so that the newest m of them always lie side by side, ending at
// `newest()`. The storage is reserved at construction and never initialised
// before it is written.
struct MirrorWindow {
    std::unique_ptr<double[]> buf;
    std::size_t cap = 0;
    std::size_t slot = 0;   // where the next value goes
    std::size_t count = 0;  // values held, up to cap

    explicit MirrorWindow(std::size_t capacity = 0);
    // The value pushed `back` pushes before the next one (1 .. cap, back <= count).
    double ago(std::size_t back) const { return buf[slot + cap - back]; }
    void push(double x) {
        buf[slot] = x;
        buf[slot + cap] = x;
        slot = slot + 1 == cap ? 0 : slot + 1;
        if (count < cap) ++count;
    }
    // The newest m values, oldest first.
    const double* tail(std::size_t m) const { return buf.get() + (slot == 0 ? cap : slot) + cap - m; }
    void clear() {
        slot = 0;
        count = 0;
    }
};

// The highest high and lowest low of the newest `length` candles, as one scan
// from the oldest of them with strict compares finds them (the oldest copy of
// equal values stands), carried across candles: the values are scanned again
// only when the one leaving equals the extreme held.
struct TailExtremes {
    std::uint64_t length = 0;
    double hi = -std::numeric_limits<double>::infinity();
    double lo = std::numeric_limits<double>::infinity();
};

struct IchimokuState {
    MirrorWindow highs;         // the newest senkou_b_period highs
    MirrorWindow lows;          // and lows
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
        for (TailExtremes& t : lines) t = TailExtremes{t.length};
    }
};

// Any period 0 -> PeriodZero; unless tenkan < kijun < senkou_b ->
// InvalidPeriod. No upper bound: windows that cannot be reserved are a MemoryError.
Result<IchimokuState> ichimoku_state_new(std::uint64_t tenkan_period, std::uint64_t kijun_period,
                                         std::uint64_t senkou_b_period, std::uint64_t displacement);

// (tenkan, kijun, senkou_a, senkou_b, chikou), each present or not.
std::array<std::optional<double>, 5> ichimoku_update(IchimokuState& s, const Candle& c);

// The column batch: the rows of update(candle) over the columns.
Status ichimoku_batch(IchimokuState& s, std::span<const double> high, std::span<const double> low,
                      std::span<const double> close, Rows<5> out);

}  // namespace qx
