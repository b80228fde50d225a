// TD lines: the highest high of the latest completed buy setup (resistance)
// and the lowest low of the latest completed sell setup (support). A capped
// run keeps rewriting its level with the extreme of the whole run.
#pragma once
#include <array>
#include <cstdint>
#include <limits>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/window_ring.hpp"
#include "indicators/demark/td_setup.hpp"

namespace qx {

struct TdLinesState {
    std::optional<double> resistance;
    std::optional<double> support;
    WindowRing<double> closes;  // the `lookback` closes before the current bar
    std::uint64_t lookback = 0;
    std::uint64_t target = 0;
    TdSetupCount count;
    double run_high = -std::numeric_limits<double>::infinity();
    double run_low = std::numeric_limits<double>::infinity();
    bool has_output = false;

    bool is_ready() const { return has_output; }
    std::uint64_t warmup_period() const { return lookback + 1; }
    void reset();
};

Result<TdLinesState> td_lines_state_new(std::uint64_t lookback, std::uint64_t target);

[[gnu::always_inline]] inline std::optional<std::array<double, 2>> td_lines_step(TdLinesState& s, const Candle& c) {
    constexpr double INF = std::numeric_limits<double>::infinity();
    if (!s.closes.full()) {
        s.closes.push(c.close);
        return std::nullopt;
    }
    double r;
    s.closes.push(c.close, r);
    if (c.close < r) {
        s.run_high = s.count.buy == 0 ? c.high : (c.high > s.run_high ? c.high : s.run_high);
        s.count.step(c.close, r, s.target);
        s.run_low = INF;
        if (s.count.buy == s.target) s.resistance = s.run_high;
    } else if (c.close > r) {
        s.run_low = s.count.sell == 0 ? c.low : (c.low < s.run_low ? c.low : s.run_low);
        s.count.step(c.close, r, s.target);
        s.run_high = -INF;
        if (s.count.sell == s.target) s.support = s.run_low;
    } else {
        s.count.reset();
        s.run_high = -INF;
        s.run_low = INF;
    }
    if (!s.resistance && !s.support) return std::nullopt;
    s.has_output = true;
    return std::array<double, 2>{s.resistance.value_or(NO_VALUE), s.support.value_or(NO_VALUE)};
}

}  // namespace qx
