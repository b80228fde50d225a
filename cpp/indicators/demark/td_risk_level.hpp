// TD risk level: the lowest low of the latest completed buy setup minus the
// true range of the bar that made it (buy risk), and the highest high of the
// latest completed sell setup plus its bar's true range (sell risk).
#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/true_range.hpp"
#include "indicators/base/window_ring.hpp"
#include "indicators/demark/td_setup.hpp"

namespace qx {

// The extreme price of a run and the true range of the bar that made it.
struct TdExtreme {
    double price;
    double true_range;
};

struct TdRiskLevelState {
    std::optional<double> prev_close;  // of the previous candle, warm-up candles included
    std::optional<TdExtreme> buy_extreme;
    std::optional<TdExtreme> sell_extreme;
    std::optional<double> buy_risk;
    std::optional<double> sell_risk;
    WindowRing<double> closes;  // the `lookback` closes before the current bar
    std::uint64_t lookback = 0;
    std::uint64_t target = 0;
    TdSetupCount count;
    bool has_output = false;

    bool is_ready() const { return has_output; }
    std::uint64_t warmup_period() const { return lookback + 1; }
    void reset();
};

Result<TdRiskLevelState> td_risk_level_state_new(std::uint64_t lookback, std::uint64_t target);

[[gnu::always_inline]] inline std::optional<std::array<double, 2>> td_risk_level_step(TdRiskLevelState& s, const Candle& c) {
    const double tr = true_range(c.high, c.low, s.prev_close);
    s.prev_close = c.close;
    if (!s.closes.full()) {
        s.closes.push(c.close);
        return std::nullopt;
    }
    double r;
    s.closes.push(c.close, r);
    if (c.close < r) {
        // An equal low keeps the earlier bar and its true range.
        if (!s.buy_extreme || c.low < s.buy_extreme->price) s.buy_extreme = TdExtreme{c.low, tr};
        s.sell_extreme.reset();
        s.count.step(c.close, r, s.target);
        if (s.count.buy == s.target) s.buy_risk = s.buy_extreme->price - s.buy_extreme->true_range;
    } else if (c.close > r) {
        if (!s.sell_extreme || c.high > s.sell_extreme->price) s.sell_extreme = TdExtreme{c.high, tr};
        s.buy_extreme.reset();
        s.count.step(c.close, r, s.target);
        if (s.count.sell == s.target) s.sell_risk = s.sell_extreme->price + s.sell_extreme->true_range;
    } else {
        s.buy_extreme.reset();
        s.sell_extreme.reset();
        s.count.reset();
    }
    if (!s.buy_risk && !s.sell_risk) return std::nullopt;
    s.has_output = true;
    return std::array<double, 2>{s.buy_risk.value_or(NO_VALUE), s.sell_risk.value_or(NO_VALUE)};
}

}  // namespace qx
