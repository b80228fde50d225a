// VolumeWeightedSr: support as the volume-weighted mean of the last `period`
// lows, resistance as that of the highs. The sums run by subtraction and
// addition and are recomputed from the window every `period` updates (so a
// sum that huge input made non-finite is whole again within a window); a
// window without volume gives the plain means.
#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/period.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct VolumeWeightedSrState {
    // One bar of the window: its high, low and volume, kept together.
    struct Bar {
        double high = 0.0;
        double low = 0.0;
        double volume = 0.0;
    };

    std::optional<std::array<double, 2>> last_output;
    WindowRing<Bar> window;  // the last `period` bars, oldest first
    std::uint64_t period = 0;
    double sum_high_volume = 0.0;
    double sum_low_volume = 0.0;
    double sum_volume = 0.0;
    double sum_high = 0.0;
    double sum_low = 0.0;
    std::uint64_t since_rebuild = 0;
    // Bars in the window with positive volume, counted exactly: the running
    // volume sum drifts, and a window of zero-volume bars must fall back to
    // the plain means however it drifted.
    std::uint64_t with_volume = 0;

    void reset() {
        last_output.reset();
        window.clear();
        sum_high_volume = sum_low_volume = sum_volume = sum_high = sum_low = 0.0;
        since_rebuild = 0;
        with_volume = 0;
    }
    bool is_ready() const { return last_output.has_value(); }
    std::uint64_t warmup_period() const { return period; }
};

inline Result<VolumeWeightedSrState> volume_weighted_sr_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    VolumeWeightedSrState s;
    s.period = period;
    s.window = WindowRing<VolumeWeightedSrState::Bar>(period);
    return s;
}

namespace detail {
// The five sums from the window, oldest first, each high and low with its own bar's volume.
inline void rebuild_sums(VolumeWeightedSrState& s) {
    double hv = 0.0, lv = 0.0, v = 0.0, h = 0.0, l = 0.0;
    s.window.for_each([&](const VolumeWeightedSrState::Bar& b) {
        hv += b.high * b.volume;
        lv += b.low * b.volume;
        v += b.volume;
        h += b.high;
        l += b.low;
    });
    s.sum_high_volume = hv;
    s.sum_low_volume = lv;
    s.sum_volume = v;
    s.sum_high = h;
    s.sum_low = l;
}

}  // namespace detail

[[gnu::always_inline]] inline std::optional<std::array<double, 2>> volume_weighted_sr_update(VolumeWeightedSrState& s,
                                                                                          const Candle& c) {
    const double high = c.high, low = c.low, volume = c.volume;
    VolumeWeightedSrState::Bar old;
    if (s.window.push({high, low, volume}, old)) {
        s.sum_high_volume -= old.high * old.volume;
        s.sum_low_volume -= old.low * old.volume;
        s.sum_volume -= old.volume;
        s.sum_high -= old.high;
        s.sum_low -= old.low;
        s.with_volume -= old.volume > 0.0;
    }
    s.sum_volume += volume;
    s.sum_high_volume += volume * high;
    s.sum_low_volume += volume * low;
    s.sum_high += high;
    s.sum_low += low;
    s.with_volume += volume > 0.0;
    if (++s.since_rebuild >= s.period) {
        detail::rebuild_sums(s);
        s.since_rebuild = 0;
    }
    if (!s.window.full()) return std::nullopt;
    std::array<double, 2> out;
    if (s.with_volume > 0) {
        // Drift can leave the running volume sum at or below zero although the
        // window holds volume; the sums are then taken afresh from the window.
        if (!(s.sum_volume > 0.0)) [[unlikely]]
            detail::rebuild_sums(s);
        out = {s.sum_low_volume / s.sum_volume, s.sum_high_volume / s.sum_volume};
    } else {
        const double n = static_cast<double>(s.period);
        out = {s.sum_low / n, s.sum_high / n};
    }
    s.last_output = out;
    return out;
}

}  // namespace qx
