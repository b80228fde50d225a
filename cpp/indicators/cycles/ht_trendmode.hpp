// Trend mode (HT_TRENDMODE): 1.0 while the market trends, 0.0 while it
// cycles, from the sine of the dominant-cycle phase and its lead, the time
// since they last crossed, the speed of the phase and the distance of the
// smoothed price from the one-cycle trendline.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "indicators/cycles/dc_phasor.hpp"
#include "indicators/cycles/homodyne.hpp"

namespace qx {

struct TrendModeState {
    std::optional<double> last;
    HomodyneState homodyne;
    NewestFirst<DC_PHASE_HISTORY> history;  // smoothed prices
    NewestFirst<DC_PHASE_HISTORY> raw;      // the finite inputs themselves
    double prev_phase = 0.0;
    double prev_sine = 0.0;
    double prev_lead = 0.0;
    double days_in_trend = 0.0;
    double m1 = 0.0, m2 = 0.0, m3 = 0.0;  // one-cycle means, newest first
    std::uint64_t count = 0;

    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return DOMINANT_CYCLE_WARMUP; }
    std::optional<double> value() const { return last; }
    void reset();
};

Result<TrendModeState> ht_trendmode_state_new();
std::optional<double> ht_trendmode_update(TrendModeState& s, double x);
void ht_trendmode_batch(TrendModeState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
