// Volume RSI: the relative-strength formula over the bar-to-bar changes of
// volume, Wilder-smoothed after a simple-mean seed of `period` changes.
#pragma once
#include <cstdint>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"

namespace qx {

// Holds the state carried between steps: the last volume, the seed sums until `period` changes are
// counted, then the Wilder averages. `last` holding a value is what marks the state as ready.
struct VolumeRsiState {
    std::optional<double> prev_volume;
    std::optional<double> avg_rise;  // set together with avg_fall once seeded
    std::optional<double> avg_fall;
    std::optional<double> last;
    std::uint64_t period = 0;
    double rise_sum = 0.0;
    double fall_sum = 0.0;
    std::uint64_t seed_count = 0;

    bool is_ready() const { return last.has_value(); }
    // The first volume only sets prev_volume, so `period` changes need one more candle: with
    // period 14, the first value comes on the 15th candle.
    std::uint64_t warmup_period() const { return period + 1; }
    void reset() {
        prev_volume.reset();
        avg_rise.reset();
        avg_fall.reset();
        last.reset();
        rise_sum = 0.0;
        fall_sum = 0.0;
        seed_count = 0;
    }
};

Result<VolumeRsiState> volume_rsi_state_new(std::uint64_t period);

inline std::optional<double> volume_rsi_step(VolumeRsiState& s, double volume) {
    // The first volume has no earlier volume to be measured against, so it is only stored.
    if (!s.prev_volume) {
        s.prev_volume = volume;
        return std::nullopt;
    }
    const double change = volume - *s.prev_volume;
    s.prev_volume = volume;
    const double rise = change > 0.0 ? change : 0.0;
    const double fall = change < 0.0 ? -change : 0.0;
    const double n = static_cast<double>(s.period);
    // Seeded: each average keeps (period - 1)/period of itself; e.g. period 14, avg_rise 2, rise
    // 16 gives (2*13+16)/14 = 3.
    if (s.avg_rise) {
        const double n1 = n + (-1.0);
        s.avg_rise = (*s.avg_rise * n1 + rise) / n;
        s.avg_fall = (*s.avg_fall * n1 + fall) / n;
    } else {
        s.rise_sum += rise;
        s.fall_sum += fall;
        s.seed_count += 1;
        // The seed is the simple mean of the first `period` changes; no value appears before it
        // exists.
        if (s.seed_count != s.period) return std::nullopt;
        s.avg_rise = s.rise_sum / n;
        s.avg_fall = s.fall_sum / n;
    }
    const double total = *s.avg_fall + *s.avg_rise;
    // Flat volume (both averages zero) reads as the neutral 50; otherwise avg_rise 3 and avg_fall
    // 1 give 75.
    const double v = total == 0.0 ? 50.0 : *s.avg_rise / total * 100.0;
    s.last = v;
    return v;
}

// The whole candle is validated, but only its volume is read.
inline std::optional<double> volume_rsi_update(VolumeRsiState& s, const Candle& c) {
    return volume_rsi_step(s, c.volume);
}

}  // namespace qx
