// VolumeWeightedSr: support as the volume-weighted mean of the last `period`
// lows, resistance as that of the highs. The sums run by subtraction and
// addition and are recomputed from the window every `period` updates (so a
// sum that huge input made non-finite is whole again within a window); a
// window without volume gives the plain means. A bar whose terms dwarf every
// bar kept (a bad print) leaves its rounding residue in the sums when it
// leaves; they are then taken again from the window at once
// (guard_dwarfed_by), not at the next rebuild, so the levels are the window's
// own from that bar on. The five sums share the test, a bar's magnitude being
// its largest term. The rebuilds keep their rhythm, and each notes whether
// the largest bar it met may dwarf its newest: the steps up to the next
// rebuild make the test only when it may (`quiet`).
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
    // Steps after a rebuild that need no look at the guard: `period` (up to
    // the next rebuild), or 0 when a bar leaving before then may dwarf the
    // window (a bound of the largest bar the rebuild met exceeds DWARF_RATIO
    // times its newest, which stays until then).
    std::uint64_t quiet = 0;

    void reset() {
        last_output.reset();
        window.clear();
        sum_high_volume = sum_low_volume = sum_volume = sum_high = sum_low = 0.0;
        since_rebuild = 0;
        with_volume = 0;
        quiet = period;
    }
    bool is_ready() const { return last_output.has_value(); }
    std::uint64_t warmup_period() const { return period; }
};

inline Result<VolumeWeightedSrState> volume_weighted_sr_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    VolumeWeightedSrState s;
    s.period = period;
    s.quiet = period;
    s.window = WindowRing<VolumeWeightedSrState::Bar>(period);
    return s;
}

namespace detail {
// The five sums {high * volume, low * volume, volume, high, low} of a window,
// oldest first, each high and low with its own bar's volume: every rebuild,
// the rhythm's and the guard's, takes them so.
inline std::array<double, 5> volume_weighted_sr_sums(RingView<VolumeWeightedSrState::Bar> w) {
    double hv = 0.0, lv = 0.0, v = 0.0, h = 0.0, l = 0.0;
    w.for_each([&](const VolumeWeightedSrState::Bar& b) {
        hv += b.high * b.volume;
        lv += b.low * b.volume;
        v += b.volume;
        h += b.high;
        l += b.low;
    });
    return {hv, lv, v, h, l};
}

// A bar's magnitude to the guard: its largest term, m * volume, m or the
// volume, m being the larger of |high| and |low|.
struct VolumeWeightedSrMagnitude {
    [[gnu::always_inline]] double operator()(const VolumeWeightedSrState::Bar& b) const {
        const double m = magnitude_of(b.high, b.low);
        return magnitude_of(m * b.volume, magnitude_of(m, b.volume));
    }
};

// The largest bar magnitude in the window, for a rebuild whose sums do not
// bound it. Out of line and given the state, not a view of its window: a
// view laid out beside the rebuild's pass would read the ring's place as a
// pair of words that the step has just written one by one, which the
// processor cannot forward, and the pass would wait for them to reach the
// cache.
[[gnu::noinline]] inline double volume_weighted_sr_largest(const VolumeWeightedSrState& s) {
    double top = 0.0;
    s.window.for_each([&](const VolumeWeightedSrState::Bar& b) {
        const double m = VolumeWeightedSrMagnitude{}(b);
        top = top > m ? top : m;
    });
    return top;
}

// The five sums again (as volume_weighted_sr_sums takes them), and beside them
// (in the wait of the sums' additions) the lowest low. With none below zero
// every term is at least zero (high >= low), and a sum of such terms
// (rounding being monotonic) at least each of them: no bar's magnitude
// exceeds the largest of the sums of high * volume, high and volume. Only
// when that bound may dwarf the newest bar, or a low is negative, is the
// window read again for its largest bar.
inline void rebuild_sums(VolumeWeightedSrState& s) {
    double hv = 0.0, lv = 0.0, v = 0.0, h = 0.0, l = 0.0, lowest = 0.0;
    s.window.for_each([&](const VolumeWeightedSrState::Bar& b) {
        hv += b.high * b.volume;
        lv += b.low * b.volume;
        v += b.volume;
        h += b.high;
        l += b.low;
        lowest = lowest < b.low ? lowest : b.low;
    });
    s.sum_high_volume = hv;
    s.sum_low_volume = lv;
    s.sum_volume = v;
    s.sum_high = h;
    s.sum_low = l;
    s.quiet = s.period;
    if (s.window.size() == 0) return;
    const double kept = VolumeWeightedSrMagnitude{}(s.window.newest());
    if (lowest >= 0.0 && !may_dwarf(magnitude_of(hv, magnitude_of(h, v)), kept)) [[likely]]
        return;
    if (may_dwarf(volume_weighted_sr_largest(s), kept)) s.quiet = 0;
}

// The guard after the bar (old_high, old_low, old_volume) left and (high,
// low, volume) came, out of the step's way: the sums taken again when the bar
// that left dwarfs the window. The bars cross as their fields, in registers: a bar passed whole would go
// through memory, and the step would store the bar leaving at every row for a
// call it almost never makes.
[[gnu::noinline, gnu::cold]] inline void volume_weighted_sr_guard(VolumeWeightedSrState& s, double old_high,
                                                                  double old_low, double old_volume, double high,
                                                                  double low, double volume) {
    constexpr VolumeWeightedSrMagnitude mag{};
    guard_dwarfed_by(s.window.view(), ring_magnitudes(mag), mag({old_high, old_low, old_volume}),
                     mag({high, low, volume}),
                     [](const auto& w) { return volume_weighted_sr_sums(w); }, s.sum_high_volume, s.sum_low_volume,
                     s.sum_volume, s.sum_high, s.sum_low);
}

}  // namespace detail

[[gnu::always_inline]] inline std::optional<std::array<double, 2>> volume_weighted_sr_update(VolumeWeightedSrState& s,
                                                                                          const Candle& c) {
    const double high = c.high, low = c.low, volume = c.volume;
    const VolumeWeightedSrState::Bar bar{high, low, volume};
    VolumeWeightedSrState::Bar old;
    if (s.window.push(bar, old)) {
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
    // A rebuild takes the sums from the window as the guard would.
    if (++s.since_rebuild >= s.quiet) {
        if (s.since_rebuild >= s.period) {
            detail::rebuild_sums(s);
            s.since_rebuild = 0;
        } else {
            detail::volume_weighted_sr_guard(s, old.high, old.low, old.volume, high, low, volume);
        }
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
