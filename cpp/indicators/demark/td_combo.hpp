// TD combo: the TD setup count and, once a setup completes, a countdown of
// bars that close beyond the previous close and the low (high) a fixed number
// of bars earlier and extend the previous bar's low (high). No qualifier.
#pragma once
#include <cstdint>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "indicators/demark/td_sequential.hpp"

namespace qx {

struct TdComboState {
    TdCountdownWindow win;
    std::uint64_t buy_count = 0;
    std::uint64_t sell_count = 0;

    bool is_ready() const { return win.is_ready(); }
    std::uint64_t warmup_period() const { return win.warmup_period(); }
    void reset() {
        win.reset();
        buy_count = 0;
        sell_count = 0;
    }
};

Result<TdComboState> td_combo_state_new(std::uint64_t setup_lookback, std::uint64_t setup_target,
                                        std::uint64_t countdown_lookback, std::uint64_t countdown_target);

[[gnu::always_inline]] inline std::optional<double> td_combo_step(TdComboState& s, const Candle& c) {
    TdCountdownWindow& w = s.win;
    const TdBar bar{c.high, c.low, c.close};
    if (!w.bars.full()) {
        w.bars.push(bar);
        return std::nullopt;
    }
    w.setup.step(c.close, w.ago(w.setup_lookback).close, w.setup_target);
    if (w.arm()) {
        s.buy_count = 0;
        s.sell_count = 0;
    }
    if (w.phase != TdPhase::None) {
        const TdBar& prev = w.ago(1);
        const TdBar& ref = w.ago(w.countdown_lookback);
        const bool buy = w.phase == TdPhase::Buy;
        const bool counts = buy ? (c.close < prev.close && c.close <= ref.low && c.low <= prev.low)
                                : (c.close > prev.close && c.close >= ref.high && c.high >= prev.high);
        std::uint64_t& n = buy ? s.buy_count : s.sell_count;
        if (counts && n < w.countdown_target) n += 1;
    }
    w.bars.push(bar);
    w.has_output = true;
    return w.signed_count(s.buy_count, s.sell_count);
}

}  // namespace qx
