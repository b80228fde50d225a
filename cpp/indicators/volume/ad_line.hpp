// The accumulation/distribution line and the per-candle money flow volume it
// sums. The Chaikin oscillator embeds AdlState as its first member, and the
// Chaikin money flow windows sum money_flow_volume; every one of them must
// evaluate it in this one order, so it lives here once.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/core_error.hpp"

namespace qx {

// The candle's volume weighted by where the close lies in the range, from +1
// (close at the high) to -1 (close at the low): ((c - l) - (h - c)) / range,
// then times the volume, each operation rounded on its own. A flat candle
// (range equal to 0) gives +0.0 whatever its volume.
[[gnu::always_inline]] inline double money_flow_volume(double high, double low, double close, double volume) {
    const double range = high - low;
    if (range == 0.0) return 0.0;
    const double a = close - low;
    const double b = high - close;
    return ((a - b) / range) * volume;
}

struct AdlState {
    double value = 0.0;  // the running total after the last candle
    bool seen = false;   // at least one candle applied

    bool is_ready() const { return seen; }
    std::uint64_t warmup_period() const { return 1; }
    std::optional<double> current() const {
        if (!seen) return std::nullopt;
        return value;
    }
    void reset() {
        value = 0.0;
        seen = false;
    }
};

inline Result<AdlState> adl_state_new() { return AdlState{}; }

// Adds one candle's money flow volume to the line and returns the new total.
// The total is not guarded: huge volumes can make it infinite, and it stays so.
inline double adl_update(AdlState& s, double high, double low, double close, double volume) {
    const double m = money_flow_volume(high, low, close, volume);
    s.value = m + s.value;
    s.seen = true;
    return s.value;
}

// The candle form, for `update` and the column batch: a value on every candle.
inline std::optional<double> adl_update_candle(AdlState& s, const Candle& c) {
    return adl_update(s, c.high, c.low, c.close, c.volume);
}

// The column batch: the rows and the state of adl_update row by row, bit for
// bit. A block's money flow volumes are taken eight rows at a time by a
// vector pass that also checks the rows, and added in order; a block holding
// an invalid row goes through the row loop, which applies the rows before it
// and names its check.
Status adl_column_batch(AdlState& s, std::span<const double> high, std::span<const double> low,
                        std::span<const double> close, std::span<const double> volume, std::span<double> out);

}  // namespace qx
