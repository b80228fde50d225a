// The dominant-cycle phase (HT_DCPHASE) and its sine wave with a 45-degree
// lead (SineWave), both over the homodyne estimator's smooth period.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "indicators/cycles/dc_phasor.hpp"
#include "indicators/cycles/homodyne.hpp"

namespace qx {

// The homodyne state and the history advance together on every finite input; count gates the
// output at DOMINANT_CYCLE_WARMUP.
struct DcPhaseState {
    std::optional<double> last;
    HomodyneState homodyne;
    // Filled from the first Partial step on, ahead of the first complete phasor.
    NewestFirst<DC_PHASE_HISTORY> history;  // smoothed prices
    std::uint64_t count = 0;

    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return DOMINANT_CYCLE_WARMUP; }
    std::optional<double> value() const { return last; }
    // All four members are cleared, so the warmup count restarts along with the estimator.
    void reset() {
        last.reset();
        homodyne.reset();
        history.clear();
        count = 0;
    }
};

Result<DcPhaseState> ht_dcphase_state_new();
std::optional<double> ht_dcphase_update(DcPhaseState& s, double x);
void ht_dcphase_batch(DcPhaseState& s, std::span<const double> in, std::span<double> out);

// last and lead are both computed from the same phase, and both change only when that phase yields
// an output.
struct SineWaveState {
    DcPhaseState phase;
    std::optional<double> last;  // the sine
    double lead = 0.0;

    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return DOMINANT_CYCLE_WARMUP; }
    std::optional<double> value() const { return last; }
    void reset() {
        phase.reset();
        last.reset();
        // lead returns to 0.0 while nothing is ready.
        lead = 0.0;
    }
};

Result<SineWaveState> sine_wave_state_new();
std::optional<double> sine_wave_update(SineWaveState& s, double x);
void sine_wave_batch(SineWaveState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
