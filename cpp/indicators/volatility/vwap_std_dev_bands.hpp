// VWAP standard-deviation bands: the volume-weighted average of the typical
// price accumulated since the first candle (or since reset), with bands at
// `multiplier` volume-weighted standard deviations. The sums are taken of
// deviations from the first candle's typical price, which keeps them small.
#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/contract.hpp"
#include "core/core_error.hpp"

namespace qx {

struct VwapStdDevBandsState {
    double multiplier = 0.0;    // finite, > 0
    double anchor = 0.0;        // typical price of the first candle
    double sum_dev = 0.0;       // sum of volume * (typical - anchor)
    double sum_dev_sq = 0.0;    // sum of volume * (typical - anchor)^2
    double total_volume = 0.0;
    bool anchored = false;
    bool ready = false;         // the cumulative volume has become non-zero

    bool is_ready() const { return ready; }
    std::uint64_t warmup_period() const { return 1; }
    void reset() {
        anchor = 0.0;
        sum_dev = 0.0;
        sum_dev_sq = 0.0;
        total_volume = 0.0;
        anchored = false;
        ready = false;
    }
};

Result<VwapStdDevBandsState> vwap_std_dev_bands_state_new(double multiplier);

// (upper, middle, lower, stddev) once some volume has traded. The first
// candle fixes the anchor even when its volume is zero.
inline std::optional<std::array<double, 4>> vwap_std_dev_bands_update(VwapStdDevBandsState& s, const Candle& c) {
    const double tp = ((c.high + c.low) + c.close) / 3.0;
    if (!s.anchored) {
        s.anchor = tp;
        s.anchored = true;
    }
    const double d = tp - s.anchor;
    const double v = c.volume;
    s.sum_dev = s.sum_dev + d * v;
    s.sum_dev_sq = s.sum_dev_sq + (d * d) * v;
    s.total_volume = s.total_volume + v;
    if (s.total_volume == 0.0) return std::nullopt;
    s.ready = true;
    const double m1 = s.sum_dev / s.total_volume;
    const double m2 = s.sum_dev_sq / s.total_volume;
    const double vwap = s.anchor + m1;
    double var = m2 - m1 * m1;
    if (!(var > 0.0)) var = 0.0;  // negative, -0.0 or NaN
    const double sd = std::sqrt(var);
    const double h = s.multiplier * sd;
    return std::array<double, 4>{vwap + h, vwap, vwap - h, sd};
}

// The column batch (high, low, close, volume): the step on each row with the
// sums in registers; from the first row that fails a candle check on, the
// row loop, which reports it.
Status vwap_std_dev_bands_batch(VwapStdDevBandsState& s, std::span<const double> high, std::span<const double> low,
                                std::span<const double> close, std::span<const double> volume, Rows<4> out);

}  // namespace qx
