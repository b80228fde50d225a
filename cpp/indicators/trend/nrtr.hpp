// NRTR: a percentage stop-and-reverse on the close. The stop is `pct` percent
// from the most favourable close of the current side, recomputed every bar,
// and a close beyond it reverses the side.
#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "indicators/trend/stop_rules.hpp"

namespace qx {

struct NrtrState {
    std::optional<std::array<double, 2>> last;  // (stop, direction) last given
    double pct = 0.0;
    double direction = 0.0;  // 0.0 before the first candle
    double extreme = 0.0;    // highest close while long, lowest while short

    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return 1; }
    void reset() {
        last.reset();
        direction = 0.0;
        extreme = 0.0;
    }
};

// pct must be finite and strictly between 0 and 100.
Result<NrtrState> nrtr_state_new(double pct);

// Only the close is read. The factors 1 - d and 1 + d (d = pct / 100) are
// formed before they multiply the price; a close on the stop keeps the side.
inline std::optional<std::array<double, 2>> nrtr_update(NrtrState& s, const Candle& k) {
    const double c = k.close;
    const double d = s.pct / 100.0;
    const double below = 1.0 - d;
    const double above = 1.0 + d;
    double stop;
    if (s.direction == 0.0) {
        s.direction = 1.0;
        s.extreme = c;
        stop = below * c;
    } else if (s.direction > 0.0) {
        s.extreme = ratchet_up(s.extreme, c);
        stop = below * s.extreme;
        if (stop > c) {
            s.direction = -1.0;
            s.extreme = c;
            stop = above * c;
        }
    } else {
        s.extreme = ratchet_down(s.extreme, c);
        stop = above * s.extreme;
        if (c > stop) {
            s.direction = 1.0;
            s.extreme = c;
            stop = below * c;
        }
    }
    const std::array<double, 2> out{stop, s.direction};
    s.last = out;
    return out;
}

}  // namespace qx
