// Trailing stops over one price series: PercentageTrailingStop (a percentage
// of the price away), StepTrailingStop (on a grid of `step_size` multiples, at
// least one step away) and RenkoTrailingStop (one brick behind a level that
// moves in whole bricks). Each switches sides when the price crosses its stop
// and gives only the stop. A value exactly on the stop keeps the side.
#pragma once
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/trend/stop_rules.hpp"

namespace qx {

// One record for the three: `level` is the stop itself for the percentage
// and step stops and the brick level (anchor) for the renko stop.
struct TrailingStopState {
    std::optional<double> level;
    double parameter = 0.0;  // percent, step_size or block_size
    bool long_side = true;

    bool is_ready() const { return level.has_value(); }
    std::uint64_t warmup_period() const { return 1; }
    double param() const { return parameter; }
    void reset() {
        level.reset();
        long_side = true;
    }
};

// The parameter must be finite and above zero.
Result<TrailingStopState> trailing_stop_state_new(double parameter);

// offset = (|v| * percent) / 100, so negative prices keep a positive distance.
inline std::optional<double> percentage_trailing_stop_update(TrailingStopState& s, double v) {
    if (!is_finite(v)) return std::nullopt;
    const double offset = (std::fabs(v) * s.parameter) / 100.0;
    double stop;
    if (!s.level) {
        stop = v - offset;
    } else if (s.long_side) {
        stop = *s.level;
        if (stop > v) {
            s.long_side = false;
            stop = v + offset;
        } else {
            stop = ratchet_up(stop, v - offset);
        }
    } else {
        stop = *s.level;
        if (v > stop) {
            s.long_side = true;
            stop = v - offset;
        } else {
            stop = ratchet_down(stop, v + offset);
        }
    }
    s.level = stop;
    return stop;
}

// below = floor((v - p) / p) * p and above = ceil((v + p) / p) * p, each
// operation rounded on its own.
inline std::optional<double> step_trailing_stop_update(TrailingStopState& s, double v) {
    if (!is_finite(v)) return std::nullopt;
    const double p = s.parameter;
    const double below = std::floor((v - p) / p) * p;
    const double above = std::ceil((v + p) / p) * p;
    double stop;
    if (!s.level) {
        stop = below;
    } else if (s.long_side) {
        stop = *s.level;
        if (stop > v) {
            s.long_side = false;
            stop = above;
        } else {
            stop = ratchet_up(stop, below);
        }
    } else {
        stop = *s.level;
        if (v > stop) {
            s.long_side = true;
            stop = below;
        } else {
            stop = ratchet_down(stop, above);
        }
    }
    s.level = stop;
    return stop;
}

// The anchor moves by whole bricks once the price is a full brick beyond it,
// and jumps to the price itself on a switch; the stop is one brick behind it.
inline std::optional<double> renko_trailing_stop_update(TrailingStopState& s, double v) {
    if (!is_finite(v)) return std::nullopt;
    const double p = s.parameter;
    if (!s.level) {
        s.level = v;
        return v - p;
    }
    double a = *s.level;
    if (s.long_side) {
        if (a - p > v) {
            s.long_side = false;
            s.level = v;
            return v + p;
        }
        const double k = std::floor((v - a) / p);
        if (k >= 1.0) a = a + k * p;
        s.level = a;
        return a - p;
    }
    if (v > a + p) {
        s.long_side = true;
        s.level = v;
        return v - p;
    }
    const double k = std::floor((a - v) / p);
    if (k >= 1.0) a = a - k * p;
    s.level = a;
    return a + p;
}

void percentage_trailing_stop_batch(TrailingStopState& s, std::span<const double> in, std::span<double> out);
void step_trailing_stop_batch(TrailingStopState& s, std::span<const double> in, std::span<double> out);
void renko_trailing_stop_batch(TrailingStopState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
