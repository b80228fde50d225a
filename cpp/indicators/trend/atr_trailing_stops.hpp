// Stops a multiple of Wilder's ATR away from price: AtrTrailingStop (follows
// the close and jumps sides on a cross), VoltyStop (hangs from the extreme
// close since the last reversal), YoyoExit (a long-only exit that re-enters)
// and AtrRatchet (starts wide and tightens by a fixed share of the ATR every
// bar). Each embeds one AtrState; the rule after the ATR step is its own.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <tuple>

#include "core/candle.hpp"
#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "indicators/trend/stop_rules.hpp"
#include "indicators/volatility/atr.hpp"

namespace qx {

struct AtrTrailingStopState {
    AtrState atr;
    std::optional<double> prev_close;  // close of the last bar that gave a value
    std::optional<double> prev_stop;
    double multiplier = 0.0;
    std::uint64_t atr_period = 0;

    bool is_ready() const { return prev_stop.has_value(); }
    std::uint64_t warmup_period() const { return atr_period; }
    std::tuple<std::uint64_t, double> params() const { return {atr_period, multiplier}; }
    void reset() {
        atr.reset();
        prev_close.reset();
        prev_stop.reset();
    }
};

struct VoltyStopState {
    AtrState atr;
    std::optional<double> extreme;  // highest close since the reversal while long, lowest while short
    std::uint64_t atr_period = 0;
    double multiplier = 0.0;
    bool long_side = true;

    bool is_ready() const { return extreme.has_value(); }
    std::uint64_t warmup_period() const { return atr_period; }
    std::tuple<std::uint64_t, double> params() const { return {atr_period, multiplier}; }
    void reset() {
        atr.reset();
        extreme.reset();
        long_side = true;
    }
};

struct YoyoExitState {
    AtrState atr;
    std::optional<double> stop;
    std::uint64_t atr_period = 0;
    double multiplier = 0.0;
    bool in_trade = true;  // true until the first exit, whether or not a value was given

    bool is_ready() const { return stop.has_value(); }
    std::uint64_t warmup_period() const { return atr_period; }
    std::tuple<std::uint64_t, double> params() const { return {atr_period, multiplier}; }
    void reset() {
        atr.reset();
        stop.reset();
        in_trade = true;
    }
};

struct AtrRatchetState {
    AtrState atr;
    std::optional<std::array<double, 2>> last;  // (value, direction) last given
    std::uint64_t atr_period = 0;
    double start_mult = 0.0;
    double increment = 0.0;
    double direction = 0.0;  // 0.0 before the first value
    double stop = 0.0;

    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return atr_period; }
    std::tuple<std::uint64_t, double, double> params() const { return {atr_period, start_mult, increment}; }
    void reset() {
        atr.reset();
        last.reset();
        direction = 0.0;
        stop = 0.0;
    }
};

// The float parameters (finite, above zero) before the period.
Result<AtrTrailingStopState> atr_trailing_stop_state_new(std::uint64_t atr_period, double multiplier);
Result<VoltyStopState> volty_stop_state_new(std::uint64_t atr_period, double multiplier);
Result<YoyoExitState> yoyo_exit_state_new(std::uint64_t atr_period, double multiplier);
Result<AtrRatchetState> atr_ratchet_state_new(std::uint64_t atr_period, double start_mult, double increment);

// A close on the stop counts as not above it, so the stop goes above the close.
inline std::optional<double> atr_trailing_stop_update(AtrTrailingStopState& s, const Candle& k) {
    const std::optional<double> atr = atr_update(s.atr, k.high, k.low, k.close);
    if (!atr) return std::nullopt;
    const double c = k.close;
    const double loss = *atr * s.multiplier;
    double stop;
    if (!s.prev_stop) {
        stop = c - loss;
    } else {
        const double ps = *s.prev_stop, pc = *s.prev_close;
        if (c > ps && pc > ps)
            stop = ratchet_up(ps, c - loss);
        else if (c > ps)
            stop = c - loss;
        else if (c < ps && pc < ps)
            stop = ratchet_down(ps, c + loss);
        else
            stop = c + loss;
    }
    s.prev_close = c;
    s.prev_stop = stop;
    return stop;
}

// The reversal test uses the extreme from before this bar with this bar's loss.
inline std::optional<double> volty_stop_update(VoltyStopState& s, const Candle& k) {
    const std::optional<double> atr = atr_update(s.atr, k.high, k.low, k.close);
    if (!atr) return std::nullopt;
    const double c = k.close;
    const double loss = *atr * s.multiplier;
    if (!s.extreme) {
        s.extreme = c;
        s.long_side = true;
        return c - loss;
    }
    const double e = *s.extreme;
    if (s.long_side) {
        if (e - loss > c) {
            s.long_side = false;
            s.extreme = c;
            return c + loss;
        }
        const double x = ratchet_up(e, c);
        s.extreme = x;
        return x - loss;
    }
    if (c > e + loss) {
        s.long_side = true;
        s.extreme = c;
        return c - loss;
    }
    const double x = ratchet_down(e, c);
    s.extreme = x;
    return x + loss;
}

// Out of a trade the stop stays frozen until a close clears it by more than
// the loss.
inline std::optional<double> yoyo_exit_update(YoyoExitState& s, const Candle& k) {
    const std::optional<double> atr = atr_update(s.atr, k.high, k.low, k.close);
    if (!atr) return std::nullopt;
    const double c = k.close;
    const double loss = *atr * s.multiplier;
    if (!s.stop) {
        s.stop = c - loss;
        return s.stop;
    }
    const double st = *s.stop;
    if (s.in_trade) {
        if (st > c)
            s.in_trade = false;
        else
            s.stop = ratchet_up(st, c - loss);
    } else if (c > st + loss) {
        s.in_trade = true;
        s.stop = c - loss;
    }
    return s.stop;
}

// The first value is the starting stop itself; afterwards the stop moves
// towards price first and is then tested against the close. The three cases
// exclude one another, so a reversal bar gives the restarted stop.
inline std::optional<std::array<double, 2>> atr_ratchet_update(AtrRatchetState& s, const Candle& k) {
    const std::optional<double> atr = atr_update(s.atr, k.high, k.low, k.close);
    if (!atr) return std::nullopt;
    const double a = *atr;
    const double c = k.close;
    if (s.direction == 0.0) {
        s.direction = 1.0;
        s.stop = c - a * s.start_mult;
    } else if (s.direction > 0.0) {
        s.stop = s.stop + s.increment * a;
        if (s.stop > c) {
            s.direction = -1.0;
            s.stop = c + a * s.start_mult;
        }
    } else {
        s.stop = s.stop - s.increment * a;
        if (c > s.stop) {
            s.direction = 1.0;
            s.stop = c - a * s.start_mult;
        }
    }
    const std::array<double, 2> out{s.stop, s.direction};
    s.last = out;
    return out;
}

// Columns high, low, close (equally long; the caller checked): the rows
// before the first failing candle are applied, that candle's first failing
// check is the error.
Status atr_trailing_stop_batch(AtrTrailingStopState& s, std::span<const double> high, std::span<const double> low,
                               std::span<const double> close, std::span<double> out);
Status volty_stop_batch(VoltyStopState& s, std::span<const double> high, std::span<const double> low,
                        std::span<const double> close, std::span<double> out);
Status yoyo_exit_batch(YoyoExitState& s, std::span<const double> high, std::span<const double> low,
                       std::span<const double> close, std::span<double> out);
Status atr_ratchet_batch(AtrRatchetState& s, std::span<const double> high, std::span<const double> low,
                         std::span<const double> close, Rows<2> out);

}  // namespace qx
