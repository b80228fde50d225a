// Tick, volume and dollar bars: candles folded into one bar in progress that
// is emitted on the candle completing a fixed number of candles, a fixed
// traded volume or a fixed traded value. The bar in progress (PendingBar) is
// also the bar the imbalance and run bars build.
#pragma once
#include <cstdint>
#include <tuple>

#include "core/bar_builder.hpp"
#include "core/candle.hpp"
#include "core/core_error.hpp"

namespace qx {

// count 0: no bar in progress; the prices are then left as they were and the
// next candle overwrites them.
struct PendingBar {
    std::uint64_t count = 0;
    double open = 0.0, high = 0.0, low = 0.0, close = 0.0;
};

inline void pending_bar_add(PendingBar& p, const Candle& c) {
    if (p.count == 0) {
        p.open = c.open;
        p.high = c.high;
        p.low = c.low;
    } else {
        p.high = p.high < c.high ? c.high : p.high;
        p.low = p.low > c.low ? c.low : p.low;
    }
    p.close = c.close;
    p.count += 1;
}

// (open, high, low, close, volume)
using VolumeBar = std::tuple<double, double, double, double, double>;
// (open, high, low, close, volume, dollar)
using DollarBar = std::tuple<double, double, double, double, double, double>;

struct TickBarsState {
    std::uint64_t ticks = 0;
    PendingBar bar;
    double volume = 0.0;
    void reset() {
        bar.count = 0;
        volume = 0.0;
    }
};

struct VolumeBarsState {
    double volume_per_bar = 0.0;
    PendingBar bar;
    double volume = 0.0;
    void reset() {
        bar.count = 0;
        volume = 0.0;
    }
};

struct DollarBarsState {
    double dollar_per_bar = 0.0;
    PendingBar bar;
    double volume = 0.0;
    double dollar = 0.0;
    void reset() {
        bar.count = 0;
        volume = 0.0;
        dollar = 0.0;
    }
};

Result<TickBarsState> tick_bars_state_new(std::uint64_t ticks);
Result<VolumeBarsState> volume_bars_state_new(double volume_per_bar);
Result<DollarBarsState> dollar_bars_state_new(double dollar_per_bar);

inline void tick_bars_update(TickBarsState& s, const Candle& c, Bars<VolumeBar>& out) {
    pending_bar_add(s.bar, c);
    s.volume = s.volume + c.volume;
    if (s.bar.count >= s.ticks) {
        out.emplace_back(s.bar.open, s.bar.high, s.bar.low, s.bar.close, s.volume);
        s.bar.count = 0;
        s.volume = 0.0;
    }
}

// "Complete unless the threshold is greater": an overflowed sum completes too.
inline void volume_bars_update(VolumeBarsState& s, const Candle& c, Bars<VolumeBar>& out) {
    pending_bar_add(s.bar, c);
    s.volume = s.volume + c.volume;
    if (!(s.volume_per_bar > s.volume)) {
        out.emplace_back(s.bar.open, s.bar.high, s.bar.low, s.bar.close, s.volume);
        s.bar.count = 0;
        s.volume = 0.0;
    }
}

// The value is the candle's own close times its volume, rounded, then added.
inline void dollar_bars_update(DollarBarsState& s, const Candle& c, Bars<DollarBar>& out) {
    pending_bar_add(s.bar, c);
    s.volume = s.volume + c.volume;
    const double value = c.close * c.volume;
    s.dollar = s.dollar + value;
    if (!(s.dollar_per_bar > s.dollar)) {
        out.emplace_back(s.bar.open, s.bar.high, s.bar.low, s.bar.close, s.volume, s.dollar);
        s.bar.count = 0;
        s.volume = 0.0;
        s.dollar = 0.0;
    }
}

}  // namespace qx
