// Volume-weighted average prices over candles: since the start (VWAP), since
// an anchor chosen at run time (AnchoredVWAP) and over the last `period`
// candles (RollingVWAP). Each weights the typical price by the volume.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "indicators/base/window_ring.hpp"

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

struct VwapEntry {
    double pv = 0.0;
    double volume = 0.0;
};

struct RollingVwapState {
    WindowRing<VwapEntry> window;
    std::uint64_t period = 0;
    double pv_sum = 0.0;
    double volume_sum = 0.0;
    std::uint64_t since_resum = 0;  // both sums are rebuilt together

    bool is_ready() const { return window.full() && volume_sum > 0.0; }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        window.clear();
        pv_sum = 0.0;
        volume_sum = 0.0;
        since_resum = 0;
    }
};

// 0 -> PeriodZero, above MAX_PERIOD -> InvalidPeriod; then the window.
Result<RollingVwapState> rolling_vwap_state_new(std::uint64_t period);
// Both sums again from the window, oldest first, from -0.0: every `period`
// candles, which removes the drift the subtractions leave.
void rolling_vwap_resum(RollingVwapState& s);

inline std::optional<double> rolling_vwap_update(RollingVwapState& s, const Candle& c) {
    const double pv = vwap_typical_price(c) * c.volume;
    VwapEntry left;
    if (s.window.push(VwapEntry{pv, c.volume}, left)) {
        s.pv_sum = s.pv_sum - left.pv;
        s.volume_sum = s.volume_sum - left.volume;
    }
    s.pv_sum = pv + s.pv_sum;
    s.volume_sum = c.volume + s.volume_sum;
    s.since_resum += 1;
    if (s.since_resum == s.period) rolling_vwap_resum(s);
    if (s.window.full() && s.volume_sum != 0.0) return s.pv_sum / s.volume_sum;
    return std::nullopt;
}

}  // namespace qx
