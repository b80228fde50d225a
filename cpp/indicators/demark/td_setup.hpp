// TD setup: counts consecutive closes below (buy) or above (sell) the close a
// fixed number of bars earlier, capped at a target. The count rule here is the
// one every TD study of the family runs (sequential, countdown, combo, lines,
// risk level).
#pragma once
#include <cstdint>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

// The setup count: at most one side is non-zero, and a side that has reached
// its target stays there while its condition holds (no restart, no growth).
struct TdSetupCount {
    std::uint64_t buy = 0;
    std::uint64_t sell = 0;

    // c against the reference close r; equal closes (or a NaN) zero both sides.
    void step(double c, double r, std::uint64_t target) {
        if (c < r) {
            buy = buy < target ? buy + 1 : target;
            sell = 0;
        } else if (c > r) {
            sell = sell < target ? sell + 1 : target;
            buy = 0;
        } else {
            buy = 0;
            sell = 0;
        }
    }
    // +buy, else -sell, else +0.0.
    double value() const {
        if (buy != 0) return static_cast<double>(buy);
        if (sell != 0) return -static_cast<double>(sell);
        return 0.0;
    }
    void reset() {
        buy = 0;
        sell = 0;
    }
};

struct TdSetupState {
    std::optional<double> last;
    // The `lookback` closes before the current bar, oldest first: the oldest
    // is the reference close and leaves as the current close arrives.
    WindowRing<double> closes;
    std::uint64_t lookback = 0;
    std::uint64_t target = 0;
    TdSetupCount count;

    bool is_ready() const { return last.has_value(); }
    // The first count comes with bar lookback + 1 (representable: checked at construction).
    std::uint64_t warmup_period() const { return lookback + 1; }
    std::optional<double> value() const { return last; }
    void reset() {
        last.reset();
        closes.clear();
        count.reset();
    }
};

// Both parameters are tested only for 0; the window takes any length it can
// reserve (MemoryError otherwise).
Result<TdSetupState> td_setup_state_new(std::uint64_t lookback, std::uint64_t target);

[[gnu::always_inline]] inline std::optional<double> td_setup_step(TdSetupState& s, const Candle& c) {
    if (!s.closes.full()) {
        s.closes.push(c.close);
        return std::nullopt;
    }
    double r;
    s.closes.push(c.close, r);
    s.count.step(c.close, r, s.target);
    const double v = s.count.value();
    s.last = v;
    return v;
}

}  // namespace qx
