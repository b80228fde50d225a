// VolumeWeightedSr: support as the volume-weighted mean of the last `period`
// lows, resistance as that of the highs. The sums run by subtraction and
// addition and are recomputed from the window every `period` updates; a
// window without volume gives the plain means.
#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/period.hpp"
#include "core/running_sum.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct VolumeWeightedSrState {
    std::optional<std::array<double, 2>> last_output;
    WindowRing<double> highs;
    WindowRing<double> lows;
    WindowRing<double> volumes;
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
        highs.clear();
        lows.clear();
        volumes.clear();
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
    s.highs = WindowRing<double>(period);
    s.lows = WindowRing<double>(period);
    s.volumes = WindowRing<double>(period);
    return s;
}

namespace detail {
// The five sums from the window, oldest first, each high and low with its own bar's volume.
inline void rebuild_sums(VolumeWeightedSrState& s) {
    double hv = 0.0, lv = 0.0, v = 0.0, h = 0.0, l = 0.0;
    for (std::size_t i = 0; i < s.highs.size(); ++i) {
        const double hi = s.highs[i], lo = s.lows[i], vol = s.volumes[i];
        hv += hi * vol;
        lv += lo * vol;
        v += vol;
        h += hi;
        l += lo;
    }
    s.sum_high_volume = hv;
    s.sum_low_volume = lv;
    s.sum_volume = v;
    s.sum_high = h;
    s.sum_low = l;
}

[[gnu::cold, gnu::noinline]] inline void recover_sums(VolumeWeightedSrState& s) {
    recover_sum(s.sum_high_volume, [&] {
        double t = 0.0;
        for (std::size_t i = 0; i < s.highs.size(); ++i) t += s.highs[i] * s.volumes[i];
        return t;
    });
    recover_sum(s.sum_low_volume, [&] {
        double t = 0.0;
        for (std::size_t i = 0; i < s.lows.size(); ++i) t += s.lows[i] * s.volumes[i];
        return t;
    });
    recover_sum(s.sum_volume, [&] { return window_sum(s.volumes); });
    recover_sum(s.sum_high, [&] { return window_sum(s.highs); });
    recover_sum(s.sum_low, [&] { return window_sum(s.lows); });
}
}  // namespace detail

inline std::optional<std::array<double, 2>> volume_weighted_sr_update(VolumeWeightedSrState& s, const Candle& c) {
    const double high = c.high, low = c.low, volume = c.volume;
    if (s.highs.full()) {
        const double oh = s.highs.oldest(), ol = s.lows.oldest(), ov = s.volumes.oldest();
        s.sum_high_volume -= oh * ov;
        s.sum_low_volume -= ol * ov;
        s.sum_volume -= ov;
        s.sum_high -= oh;
        s.sum_low -= ol;
        s.with_volume -= ov > 0.0;
    }
    s.highs.push(high);
    s.lows.push(low);
    s.volumes.push(volume);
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
    // Huge finite input can carry a sum to inf or NaN; it is re-summed from
    // the window so the class recovers once that bar has left.
    if (!(is_finite(s.sum_high_volume) & is_finite(s.sum_low_volume) & is_finite(s.sum_volume) &
          is_finite(s.sum_high) & is_finite(s.sum_low))) [[unlikely]]
        detail::recover_sums(s);
    if (!s.highs.full()) return std::nullopt;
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
