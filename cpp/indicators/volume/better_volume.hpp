// Better volume: labels each bar by comparing its volume, volume x range and
// volume / range with those of the bars before it in a window of `period`.
#pragma once
#include <cstdint>
#include <limits>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct BetterVolumeEntry {
    double volume = 0.0;
    double product = 0.0;  // volume x range
    bool has_range = false;
    double ratio = 0.0;    // volume / range, read only with a positive range
};

struct BetterVolumeState {
    std::optional<double> last_code;
    WindowRing<BetterVolumeEntry> window;
    std::uint64_t period = 0;

    bool is_ready() const { return last_code.has_value(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        last_code.reset();
        window.clear();
    }
};

Result<BetterVolumeState> better_volume_state_new(std::uint64_t period);

// Codes: 4 climax and churn, +-3 climax (by the body's direction), 2 churn,
// 1 low volume, 0 otherwise. The bars before the current one are scanned
// afresh each time: strict compares, NaNs passed over.
inline std::optional<double> better_volume_update(BetterVolumeState& s, const Candle& c) {
    constexpr double INF = std::numeric_limits<double>::infinity();
    const double range = c.high - c.low;
    const double product = c.volume * range;
    const double ratio = c.volume / range;
    s.window.push(BetterVolumeEntry{c.volume, product, range > 0.0, ratio});
    if (!s.window.full()) return std::nullopt;
    double max_product = -INF, min_volume = INF, max_ratio = -INF;
    const std::size_t before = s.window.size() - 1;
    for (std::size_t i = 0; i < before; ++i) {
        const BetterVolumeEntry& e = s.window[i];
        if (e.product > max_product) max_product = e.product;
        if (e.volume < min_volume) min_volume = e.volume;
        if (e.has_range && e.ratio > max_ratio) max_ratio = e.ratio;
    }
    const bool climax = product > max_product;
    const bool churn = range > 0.0 && ratio > max_ratio;
    double code = 0.0;
    if (climax && churn) code = 4.0;
    else if (climax) code = c.close >= c.open ? 3.0 : -3.0;
    else if (churn) code = 2.0;
    else if (c.volume < min_volume) code = 1.0;
    s.last_code = code;
    return code;
}

}  // namespace qx
