// Per-bar volume measures: the equivolume box (range or body against volume
// relative to its average), the market facilitation index and the intraday
// intensity.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "indicators/base/sma.hpp"

namespace qx {

// Equivolume and CandleVolume: a box whose width is the volume over the
// simple average of volume; the height is the range or the candle body.
struct VolumeBoxState {
    std::optional<std::array<double, 2>> last;
    SmaState volume_avg;
    std::uint64_t period = 0;

    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        last.reset();
        volume_avg.reset();
    }
};

Result<VolumeBoxState> volume_box_state_new(std::uint64_t period);

namespace detail {
inline std::optional<std::array<double, 2>> volume_box_step(VolumeBoxState& s, double height, double volume) {
    const std::optional<double> avg = sma_update(s.volume_avg, volume);
    if (!avg) return std::nullopt;
    const double width = *avg > 0.0 ? volume / *avg : 0.0;  // all-zero volumes: width 0, never NaN
    const std::array<double, 2> out{height, width};
    s.last = out;
    return out;
}
}  // namespace detail

inline std::optional<std::array<double, 2>> equivolume_update(VolumeBoxState& s, const Candle& c) {
    return detail::volume_box_step(s, c.high - c.low, c.volume);
}
inline std::optional<std::array<double, 2>> candle_volume_update(VolumeBoxState& s, const Candle& c) {
    return detail::volume_box_step(s, c.close - c.open, c.volume);
}

struct MarketFacilitationIndexState {
    double value = 0.0;
    bool has_value = false;

    bool is_ready() const { return has_value; }
    std::uint64_t warmup_period() const { return 1; }
    void reset() {
        value = 0.0;
        has_value = false;
    }
};

Result<MarketFacilitationIndexState> market_facilitation_index_state_new();

// A zero-volume bar (either zero) gives nothing and keeps the last value.
inline std::optional<double> market_facilitation_index_update(MarketFacilitationIndexState& s, const Candle& c) {
    if (c.volume == 0.0) return std::nullopt;
    s.value = (c.high - c.low) / c.volume;
    s.has_value = true;
    return s.value;
}

// batch(high, low, volume): rows of market_facilitation_index_update over the
// columns, the first bad row's candle error after the rows before it.
Status market_facilitation_index_batch(MarketFacilitationIndexState& s, std::span<const double> high,
                                       std::span<const double> low, std::span<const double> volume,
                                       std::span<double> out);

struct IntradayIntensityState {
    std::optional<double> last;

    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return 1; }
    void reset() { last.reset(); }
};

Result<IntradayIntensityState> intraday_intensity_state_new();

// A flat bar gives +0.0.
inline std::optional<double> intraday_intensity_update(IntradayIntensityState& s, const Candle& c) {
    const double range = c.high - c.low;
    double v = 0.0;
    if (range > 0.0) v = ((((c.close + c.close) - c.high) - c.low) * c.volume) / range;
    s.last = v;
    return v;
}

}  // namespace qx
