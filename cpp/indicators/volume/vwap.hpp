// Volume-weighted average prices over candles: since the start (VWAP), since
// an anchor chosen at run time (AnchoredVWAP) and over the last `period`
// candles (RollingVWAP). Each weights the typical price by the volume.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <memory>
#include <span>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/running_sum.hpp"
#include "indicators/base/zero_run.hpp"

namespace qx {

// ((high + low) + close) / 3, a true division.
inline double vwap_typical_price(const Candle& c) { return ((c.high + c.low) + c.close) / 3.0; }

struct VwapState {
    double pv_sum = 0.0;
    double volume_sum = 0.0;
    bool ready = false;  // a step has ended with a non-zero volume sum

    bool is_ready() const { return ready; }
    std::uint64_t warmup_period() const { return 1; }
    void reset() {
        pv_sum = 0.0;
        volume_sum = 0.0;
        ready = false;
    }
};

Result<VwapState> vwap_state_new();

// Leading zero-volume candles give nothing; once volume has arrived the sum
// only grows, so a later zero-volume candle repeats the average.
inline std::optional<double> vwap_update(VwapState& s, const Candle& c) {
    const double pv = vwap_typical_price(c) * c.volume;
    s.pv_sum = pv + s.pv_sum;
    s.volume_sum = c.volume + s.volume_sum;
    if (s.volume_sum != 0.0) {
        s.ready = true;
        return s.pv_sum / s.volume_sum;
    }
    return std::nullopt;
}

// Columns high, low, close, volume: the candle-column batch, with blocks of
// valid rows taken two at a time so the two divisions of each pair of rows
// run as packed divisions (each lane rounds as the scalar division does).
Status vwap_column_batch(VwapState& s, std::span<const double> high, std::span<const double> low,
                         std::span<const double> close, std::span<const double> volume, std::span<double> out);

struct AnchoredVwapState {
    VwapState vwap;
    bool anchor_pending = false;  // the next candle starts a new average

    bool is_ready() const { return vwap.ready; }
    std::uint64_t warmup_period() const { return 1; }
    // Takes effect with the next candle; the sums and readiness stay until then.
    void set_anchor() { anchor_pending = true; }
    void reset() {
        vwap.reset();
        anchor_pending = false;
    }
};

Result<AnchoredVwapState> anchored_vwap_state_new();

inline std::optional<double> anchored_vwap_update(AnchoredVwapState& s, const Candle& c) {
    if (s.anchor_pending) {
        s.anchor_pending = false;
        s.vwap.reset();
    }
    return vwap_update(s.vwap, c);
}

// The window keeps each candle's pv and volume in two arrays, written slot by
// slot. They are allocated uninitialised (a long window costs address space
// until candles arrive) and written in place, so a step never calls out of
// line and a batch keeps the state in registers.
//
// The sums are rebuilt every `period` candles; until then they keep the
// rounding residue of what has left, and a window whose volumes are all zero
// can hold a volume sum of +-1e-17 and read a residue over it (-8.0 for
// prices near 10). The run of zero volumes up to the newest candle tells that
// window apart (one no longer than the run): it has no average, whatever the
// sum says. The run is read only there, so every other row keeps its bits.
//
// A candle whose terms dwarf every candle kept (a bad print) leaves its
// rounding residue in the sums when it leaves; they are then taken again from
// the window at once (guard_dwarfed_by), not at the next rebuild, so the
// average is the window's own from that candle on. Both sums share the test,
// a candle's magnitude being the larger of |pv| and its volume. The rebuilds
// keep their rhythm, and each notes whether the largest candle it met may
// dwarf its newest: the steps up to the next rebuild make the test, and a
// batch takes them through the step, only when it may (`quiet`).
struct RollingVwapState {
    std::unique_ptr<double[]> pvs;
    std::unique_ptr<double[]> volumes;
    std::uint64_t head = 0;  // the oldest slot once the window is full
    std::uint64_t len = 0;
    std::uint64_t period = 0;
    double pv_sum = 0.0;
    double volume_sum = 0.0;
    std::uint64_t since_resum = 0;  // both sums are rebuilt together
    // Steps after a rebuild that need no look at the guard: `period` (up to
    // the next rebuild), or 0 when a candle leaving before then may dwarf the
    // window (a bound of the largest candle the rebuild met exceeds
    // DWARF_RATIO times its newest, which stays until then).
    std::uint64_t quiet = 0;
    ZeroRun zero_volumes;  // zero volumes in a row, up to the newest candle

    bool is_ready() const { return len == period && volume_sum > 0.0 && !zero_volumes.covers(period); }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        head = 0;
        len = 0;
        pv_sum = 0.0;
        volume_sum = 0.0;
        since_resum = 0;
        quiet = period;
        zero_volumes.clear();
    }
};

// 0 -> PeriodZero, above MAX_PERIOD -> InvalidPeriod; then the window.
Result<RollingVwapState> rolling_vwap_state_new(std::uint64_t period);

// The window's candles read by value: `len` of them in the two arrays, the
// oldest in slot `head`.
struct RollingVwapWindow {
    const double* pvs;
    const double* volumes;
    std::uint64_t head;
    std::uint64_t len;

    // Calls f(pv, volume) for every candle, oldest first.
    template <class F>
    void for_each(F&& f) const {
        for (std::uint64_t i = head; i < len; ++i) f(pvs[i], volumes[i]);
        for (std::uint64_t i = 0; i < head; ++i) f(pvs[i], volumes[i]);
    }
};

// Both sums {pv, volume} of a window, oldest first, from -0.0: every rebuild,
// the rhythm's and the guard's, takes them so.
inline std::array<double, 2> rolling_vwap_window_sums(RollingVwapWindow w) {
    double pv = -0.0, vol = -0.0;
    w.for_each([&](double p, double v) {
        pv = pv + p;
        vol = vol + v;
    });
    return {pv, vol};
}

// Both sums again from the window every `period` candles, which removes the
// drift the subtractions leave, and `quiet`.
void rolling_vwap_resum(RollingVwapState& s);

// The guard, out of the step's way, after the candle (left_pv, left_volume)
// left and (pv, volume) came: both sums taken again when the candle that left
// dwarfs every candle kept.
[[gnu::cold]] void rolling_vwap_guard(RollingVwapState& s, double left_pv, double left_volume, double pv,
                                      double volume);

inline std::optional<double> rolling_vwap_update(RollingVwapState& s, const Candle& c) {
    const double pv = vwap_typical_price(c) * c.volume;
    double left_pv = 0.0, left_volume = 0.0;  // the candle leaving (none while the window fills)
    if (s.len == s.period) {
        const std::uint64_t slot = s.head;
        left_pv = s.pvs[slot];
        left_volume = s.volumes[slot];
        s.pv_sum = s.pv_sum - left_pv;
        s.volume_sum = s.volume_sum - left_volume;
        s.pvs[slot] = pv;
        s.volumes[slot] = c.volume;
        s.head = slot + 1 == s.period ? 0 : slot + 1;
    } else {
        s.pvs[s.len] = pv;
        s.volumes[s.len] = c.volume;
        s.len += 1;
    }
    s.pv_sum = pv + s.pv_sum;
    s.volume_sum = c.volume + s.volume_sum;
    s.since_resum += 1;
    s.zero_volumes.push(c.volume);
    // A rebuild takes the sums from the window as the guard would.
    if (s.since_resum >= s.quiet) {
        if (s.since_resum == s.period)
            rolling_vwap_resum(s);
        else
            rolling_vwap_guard(s, left_pv, left_volume, pv, c.volume);
    }
    if (s.len == s.period && s.volume_sum != 0.0 && !s.zero_volumes.covers(s.period)) return s.pv_sum / s.volume_sum;
    return std::nullopt;
}

// Columns high, low, close, volume: blocks of valid rows through the step,
// a full window's rows between re-summations with its sums in locals (the
// same values as the step); the first block holding a bad row goes through
// the candle-column row loop.
Status rolling_vwap_column_batch(RollingVwapState& s, std::span<const double> high, std::span<const double> low,
                                 std::span<const double> close, std::span<const double> volume,
                                 std::span<double> out);

}  // namespace qx
