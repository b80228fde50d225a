// TD sequential: the TD setup count, and the countdown a completed setup arms:
// bars closing at or beyond the low (buy) or high (sell) a fixed number of
// bars earlier, with a qualifier on the final countdown bar. TDCountdown runs
// the same machine and reports the countdown alone (td_countdown.hpp); TDCombo
// shares the window and the arming (td_combo.hpp).
#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/window_ring.hpp"
#include "indicators/demark/td_bar.hpp"
#include "indicators/demark/td_setup.hpp"

namespace qx {

enum class TdPhase : std::uint8_t { None = 0, Buy = 1, Sell = 2 };

// The window of prior bars and the setup count of the countdown studies.
struct TdCountdownWindow {
    // The w = max(setup_lookback, countdown_lookback) bars before the current
    // one, oldest first: the bar n bars ago is at w - n.
    WindowRing<TdBar> bars;
    std::uint64_t w = 0;
    std::uint64_t setup_lookback = 0;
    std::uint64_t setup_target = 0;
    std::uint64_t countdown_lookback = 0;
    std::uint64_t countdown_target = 0;
    TdSetupCount setup;
    bool has_output = false;
    TdPhase phase = TdPhase::None;

    const TdBar& ago(std::uint64_t n) const { return bars[static_cast<std::size_t>(w - n)]; }
    // The phase a completed setup arms; true when it changed (the caller then
    // zeroes its countdown).
    bool arm() {
        TdPhase p = phase;
        if (setup.buy == setup_target)
            p = TdPhase::Buy;
        else if (setup.sell == setup_target)
            p = TdPhase::Sell;
        if (p == phase) return false;
        phase = p;
        return true;
    }
    // countdown signed by the phase: +n, -n (-0.0 for a sell phase at 0), 0.0 without a phase.
    double signed_count(std::uint64_t buy, std::uint64_t sell) const {
        if (phase == TdPhase::Buy) return static_cast<double>(buy);
        if (phase == TdPhase::Sell) return -static_cast<double>(sell);
        return 0.0;
    }
    double direction() const {
        if (phase == TdPhase::Buy) return 1.0;
        if (phase == TdPhase::Sell) return -1.0;
        return 0.0;
    }
    bool is_ready() const { return has_output; }
    std::uint64_t warmup_period() const { return w + 1; }
    void reset() {
        bars.clear();
        setup.reset();
        has_output = false;
        phase = TdPhase::None;
    }
};

// All four parameters tested only for 0; the window holds any length it can reserve.
Result<TdCountdownWindow> td_countdown_window_new(std::uint64_t setup_lookback, std::uint64_t setup_target,
                                                  std::uint64_t countdown_lookback, std::uint64_t countdown_target);

struct TdSequentialState {
    TdCountdownWindow win;
    std::uint64_t buy_count = 0;
    std::uint64_t sell_count = 0;
    double qualifier = NO_VALUE;  // close of countdown bar countdown_target - 5

    bool is_ready() const { return win.is_ready(); }
    std::uint64_t warmup_period() const { return win.warmup_period(); }
    void reset() {
        win.reset();
        buy_count = 0;
        sell_count = 0;
        qualifier = NO_VALUE;
    }
};

Result<TdSequentialState> td_sequential_state_new(std::uint64_t setup_lookback, std::uint64_t setup_target,
                                                  std::uint64_t countdown_lookback, std::uint64_t countdown_target);

// One bar of the machine; false while the window fills.
[[gnu::always_inline]] inline bool td_sequential_advance(TdSequentialState& s, const Candle& c) {
    TdCountdownWindow& w = s.win;
    const TdBar bar{c.high, c.low, c.close};
    if (!w.bars.full()) {
        w.bars.push(bar);
        return false;
    }
    w.setup.step(c.close, w.ago(w.setup_lookback).close, w.setup_target);
    if (w.arm()) {
        s.buy_count = 0;
        s.sell_count = 0;
        s.qualifier = NO_VALUE;
    }
    if (w.phase != TdPhase::None) {
        const TdBar& ref = w.ago(w.countdown_lookback);
        const bool buy = w.phase == TdPhase::Buy;
        if (buy ? c.close <= ref.low : c.close >= ref.high) {
            std::uint64_t& n = buy ? s.buy_count : s.sell_count;
            const std::uint64_t target = w.countdown_target;
            if (n < target) {  // a count at its target stays there
                if (target - n > 1) {
                    n += 1;
                    if (target - n == 5) s.qualifier = c.close;
                } else {
                    // The final bar must also reach the qualifier close, when one was recorded.
                    const bool reach = std::isnan(s.qualifier) || (buy ? c.low <= s.qualifier : c.high >= s.qualifier);
                    if (reach) n = target;
                }
            }
        }
    }
    w.bars.push(bar);
    w.has_output = true;
    return true;
}

[[gnu::always_inline]] inline std::optional<std::array<double, 3>> td_sequential_step(TdSequentialState& s, const Candle& c) {
    if (!td_sequential_advance(s, c)) return std::nullopt;
    const TdCountdownWindow& w = s.win;
    return std::array<double, 3>{w.setup.value(), w.signed_count(s.buy_count, s.sell_count), w.direction()};
}

}  // namespace qx
