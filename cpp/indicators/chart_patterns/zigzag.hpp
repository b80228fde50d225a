// ZigZag: the turning points of a percent-reversal zigzag, each reported once,
// on the bar that confirms it. One leg is followed at a time; when price
// retraces from the leg's extreme by the reversal fraction, that extreme is
// the swing (+1.0 a high, -1.0 a low) and the bar that turned opens the next leg.
#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"

namespace qx {

struct ZigZagState {
    bool started = false;
    double direction = 1.0;  // +1.0 while the leg rises, -1.0 while it falls
    double extreme = 0.0;    // the rising leg's highest high or the falling leg's lowest low
    double threshold = 0.05;
    bool ready = false;      // set by the first swing

    void reset() {
        started = false;
        ready = false;
    }
    bool is_ready() const { return ready; }
    // The earliest bar that can confirm a swing.
    std::uint64_t warmup_period() const { return 2; }
};

inline Result<ZigZagState> zigzag_state_new(double threshold) {
    if (!(is_finite(threshold) && threshold > 0.0 && threshold < 1.0))
        return CoreError::invalid_period("ZigZag threshold must be a finite fraction in (0, 1)");
    ZigZagState s;
    s.threshold = threshold;
    return s;
}

// (swing price, direction) on a bar that confirms a swing. The first leg is
// taken as rising from the first bar's high. A bar that makes a new extreme
// only extends the leg; the reversal thresholds are (1 - threshold) x extreme
// and (threshold + 1) x extreme, the factor rounded first.
inline std::optional<std::array<double, 2>> zigzag_update(ZigZagState& s, const Candle& c) {
    if (!s.started) {
        s.started = true;
        s.direction = 1.0;
        s.extreme = c.high;
        return std::nullopt;
    }
    if (s.direction > 0.0) {
        if (c.high > s.extreme) {
            s.extreme = c.high;
            return std::nullopt;
        }
        if (!(c.low <= (1.0 - s.threshold) * s.extreme)) return std::nullopt;
        const double swing = s.extreme;
        s.direction = -1.0;
        s.extreme = c.low;
        s.ready = true;
        return std::array<double, 2>{swing, 1.0};
    }
    if (c.low < s.extreme) {
        s.extreme = c.low;
        return std::nullopt;
    }
    if (!(c.high >= (s.threshold + 1.0) * s.extreme)) return std::nullopt;
    const double swing = s.extreme;
    s.direction = 1.0;
    s.extreme = c.high;
    s.ready = true;
    return std::array<double, 2>{swing, -1.0};
}

}  // namespace qx
