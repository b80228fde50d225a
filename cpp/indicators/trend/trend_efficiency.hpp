// How orderly the recent path of one price series is:
// - TREND_STRENGTH_INDEX: r^2 of the last `period` values regressed on time,
//   negative for a falling fit;
// - POLARIZED_FRACTAL_EFFICIENCY: the straight-line distance over `period`
//   steps against the length of the zig-zag path, signed, scaled to +-100 and
//   smoothed by an exponential average;
// - CTI: the correlation of the last `period` values with their positions.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/running_sum.hpp"
#include "indicators/base/ema.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct TrendStrengthState {
    WindowRing<double> values;  // the last `period` accepted values
    std::uint64_t period = 0;   // 2 .. MAX_PERIOD

    bool is_ready() const { return values.full(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() { values.clear(); }
};

struct PfeState {
    std::optional<double> previous;
    WindowRing<double> prices;    // the last period + 1 accepted values
    WindowRing<double> segments;  // the last `period` unit-step path lengths
    EmaState ema;                 // period `smoothing`
    std::uint64_t period = 0;
    std::uint64_t smoothing = 0;
    // The running sum of `segments`: each new segment is added before the
    // leaving one is subtracted; rebuilt from the ring only when overflow has
    // made it non-finite or a segment dwarfing every other has left.
    double path_length = 0.0;

    bool is_ready() const { return ema.seeded; }
    std::uint64_t warmup_period() const { return period + smoothing; }
    void reset() {
        previous.reset();
        prices.clear();
        segments.clear();
        ema.reset();
        path_length = 0.0;
    }
};

struct CtiState {
    std::optional<double> value;
    WindowRing<double> values;  // the last `period` accepted values
    std::uint64_t period = 0;   // 2 .. MAX_PERIOD

    bool is_ready() const { return value.has_value(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        value.reset();
        values.clear();
    }
};

// 0 -> PeriodZero, above MAX_PERIOD -> InvalidPeriod, 1 -> "period must be >= 2
// for a regression".
Result<TrendStrengthState> trend_strength_state_new(std::uint64_t period);
// period 0, period above MAX_PERIOD, then the same two for smoothing.
Result<PfeState> pfe_state_new(std::uint64_t period, std::uint64_t smoothing);
// period < 2 (0 included) -> "CTI needs period >= 2", then above MAX_PERIOD.
Result<CtiState> cti_state_new(std::uint64_t period);

// A non-finite x gives nothing and changes nothing in all three.
std::optional<double> trend_strength_update(TrendStrengthState& s, double x);
std::optional<double> pfe_update(PfeState& s, double x);
std::optional<double> cti_update(CtiState& s, double x);

void trend_strength_batch(TrendStrengthState& s, std::span<const double> in, std::span<double> out);
void pfe_batch(PfeState& s, std::span<const double> in, std::span<double> out);
void cti_batch(CtiState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
