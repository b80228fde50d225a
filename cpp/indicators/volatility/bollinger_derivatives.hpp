// Classes that read the Bollinger window: the band width relative to the mean,
// the position of the newest value between the bands (%b), and two pairs of
// bands around the same mean.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "indicators/volatility/bollinger.hpp"

namespace qx {

// BollingerBandwidth and PercentB: the window and the last value produced.
struct BollingerValueState {
    std::optional<double> last_value;
    BollingerState bands;

    bool is_ready() const { return last_value.has_value(); }
    std::uint64_t warmup_period() const { return bands.period; }
    std::uint64_t period() const { return bands.period; }
    double multiplier() const { return bands.multiplier; }
    void reset() {
        last_value.reset();
        bands.reset();
    }
};
using BollingerBandwidthState = BollingerValueState;
using PercentBState = BollingerValueState;

// The checks of BollingerBands: period 0, then MAX_PERIOD, then the multiplier.
Result<BollingerValueState> bollinger_value_state_new(std::uint64_t period, double multiplier);

// (upper - lower) / middle, or 0.0 when the middle is zero (either sign).
// These steps are always inlined, as the window's step is: each update calls
// one once per value.
[[gnu::always_inline]] inline std::optional<double> bollinger_bandwidth_update(BollingerValueState& s, double x) {
    const auto bb = bollinger_update(s.bands, x);
    if (!bb) return std::nullopt;
    const auto& [upper, middle, lower, sd] = *bb;
    const double b = middle == 0.0 ? 0.0 : (upper - lower) / middle;
    s.last_value = b;
    return b;
}

// (x - lower) / (upper - lower), or 0.5 when the bands coincide; not clamped.
[[gnu::always_inline]] inline std::optional<double> percent_b_update(BollingerValueState& s, double x) {
    const auto bb = bollinger_update(s.bands, x);
    if (!bb) return std::nullopt;
    const auto& [upper, middle, lower, sd] = *bb;
    const double w = upper - lower;
    const double pb = w == 0.0 ? 0.5 : (x - lower) / w;
    s.last_value = pb;
    return pb;
}

void bollinger_bandwidth_batch(BollingerValueState& s, std::span<const double> in, std::span<double> out);
void percent_b_batch(BollingerValueState& s, std::span<const double> in, std::span<double> out);

// Inner and outer bands; the window carries the outer multiplier.
struct DoubleBollingerState {
    double k_inner = 0.0;
    double k_outer = 0.0;
    BollingerState bands;

    bool is_ready() const { return bands.is_ready(); }
    std::uint64_t warmup_period() const { return bands.period; }
    void reset() { bands.reset(); }
};

// Checks, in order: either width not finite or not > 0, k_inner >= k_outer,
// period 0, period above MAX_PERIOD.
Result<DoubleBollingerState> double_bollinger_state_new(std::uint64_t period, double k_inner, double k_outer);

// (upper_outer, upper_inner, middle, lower_inner, lower_outer)
[[gnu::always_inline]] inline std::optional<std::array<double, 5>> double_bollinger_update(DoubleBollingerState& s, double x) {
    const auto bb = bollinger_update(s.bands, x);
    if (!bb) return std::nullopt;
    const auto& [upper, middle, lower, sd] = *bb;
    const double v = sd * s.k_inner;
    return std::array<double, 5>{upper, middle + v, middle, middle - v, lower};
}

void double_bollinger_batch(DoubleBollingerState& s, std::span<const double> in, Rows<5> out);

}  // namespace qx
