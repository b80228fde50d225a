// Imbalance and run bars: candles classified by the tick rule (close against
// the previous close: +1, -1, or the last sign when unchanged), closing a bar
// when the summed signs reach a threshold or a run of equal signs reaches a
// length. The bar in progress is the PendingBar of the activity bars.
#pragma once
#include <cmath>
#include <cstdint>
#include <optional>
#include <tuple>

#include "core/bar_builder.hpp"
#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "indicators/bars/activity_bars.hpp"

namespace qx {

// (open, high, low, close, imbalance, direction)
using ImbalanceBar = std::tuple<double, double, double, double, double, std::int8_t>;
// (open, high, low, close, length, direction)
using RunBar = std::tuple<double, double, double, double, std::uint64_t, std::int8_t>;

struct ImbalanceBarsState {
    std::optional<double> previous_close;
    double threshold = 0.0;
    PendingBar bar;
    double imbalance = 0.0;
    std::int8_t sign = 0;
    void reset() {
        previous_close.reset();
        bar.count = 0;
        imbalance = 0.0;
        sign = 0;
    }
};

struct RunBarsState {
    std::optional<double> previous_close;
    std::uint64_t run_length = 0;
    PendingBar bar;
    std::uint64_t run = 0;
    std::int8_t sign = 0;
    void reset() {
        previous_close.reset();
        bar.count = 0;
        run = 0;
        sign = 0;
    }
};

Result<ImbalanceBarsState> imbalance_bars_state_new(double threshold);
Result<RunBarsState> run_bars_state_new(std::uint64_t run_length);

// The sign survives a completed bar: an unchanged close after it repeats the
// sign that completed it.
inline void imbalance_bars_update(ImbalanceBarsState& s, const Candle& c, Bars<ImbalanceBar>& out) {
    pending_bar_add(s.bar, c);
    if (s.previous_close) {
        if (c.close > *s.previous_close)
            s.sign = 1;
        else if (c.close < *s.previous_close)
            s.sign = -1;
        s.imbalance = s.imbalance + static_cast<double>(s.sign);
    }
    s.previous_close = c.close;
    if (!(s.threshold > std::fabs(s.imbalance))) {
        out.emplace_back(s.bar.open, s.bar.high, s.bar.low, s.bar.close, s.imbalance,
                         std::int8_t{s.imbalance > 0.0 ? std::int8_t{1} : std::int8_t{-1}});
        s.bar.count = 0;
        s.imbalance = 0.0;
    }
}

// The run and its sign end with the bar; only the previous close carries over.
inline void run_bars_update(RunBarsState& s, const Candle& c, Bars<RunBar>& out) {
    pending_bar_add(s.bar, c);
    if (s.previous_close) {
        const double p = *s.previous_close;
        if (c.close != p) {
            const std::int8_t d = c.close > p ? 1 : -1;
            if (d == s.sign) {
                s.run += 1;
            } else {
                s.sign = d;
                s.run = 1;
            }
        } else if (s.sign != 0) {
            s.run += 1;
        }
    }
    s.previous_close = c.close;
    if (s.sign != 0 && s.run >= s.run_length) {
        out.emplace_back(s.bar.open, s.bar.high, s.bar.low, s.bar.close, s.run, s.sign);
        s.bar.count = 0;
        s.run = 0;
        s.sign = 0;
    }
}

}  // namespace qx
