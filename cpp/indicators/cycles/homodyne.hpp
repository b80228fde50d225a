// The homodyne cycle estimator: a Hilbert transform of the smoothed price
// whose phasor, multiplied by its own previous value, measures the dominant
// cycle period. HT_PHASOR, HilbertDominantCycle and AdaptiveCycle expose it;
// the phase, sine wave and trend-mode classes embed it.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "indicators/base/hilbert_taps.hpp"

namespace qx {

// Inputs until the phasor is complete, and until the period is reported.
inline constexpr std::uint64_t HOMODYNE_FIRST_COMPLETE = 22;
inline constexpr std::uint64_t DOMINANT_CYCLE_WARMUP = 50;

struct HomodyneState {
    ShiftHistory<4> price;
    ShiftHistory<7> smooth;
    ShiftHistory<7> detrender;
    ShiftHistory<7> q1;
    ShiftHistory<7> i1;
    double i2 = 0.0, q2 = 0.0;
    double re = 0.0, im = 0.0;
    double period = 0.0;
    double smooth_period = 0.0;

    void reset();
};

// What one step produced: nothing (fewer than four prices), the smoothed price
// alone (the windows are still filling), or the smoothed price with the
// in-phase and quadrature values after which period and smooth_period are new.
struct HomodyneStep {
    enum Stage : std::uint8_t { None, Partial, Complete } stage = None;
    double smoothed = 0.0;
    double i1 = 0.0;
    double q1 = 0.0;
};

// One step on a finite x (owners test finiteness first).
HomodyneStep homodyne_update(HomodyneState& s, double x);

// HT_PHASOR: (inphase, quadrature) from the first complete step on.
struct HtPhasorState {
    HomodyneState homodyne;
    bool ready = false;

    bool is_ready() const { return ready; }
    std::uint64_t warmup_period() const { return HOMODYNE_FIRST_COMPLETE; }
    void reset() {
        homodyne.reset();
        ready = false;
    }
};

Result<HtPhasorState> ht_phasor_state_new();
std::optional<std::array<double, 2>> ht_phasor_update(HtPhasorState& s, double x);
void ht_phasor_batch(HtPhasorState& s, std::span<const double> in, Rows<2> out);

// HilbertDominantCycle: the smoothed period once 50 finite inputs have arrived.
struct DominantCycleState {
    std::optional<double> last;
    HomodyneState homodyne;
    std::uint64_t count = 0;

    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return DOMINANT_CYCLE_WARMUP; }
    std::optional<double> value() const { return last; }
    void reset() {
        last.reset();
        homodyne.reset();
        count = 0;
    }
};

Result<DominantCycleState> dominant_cycle_state_new();
std::optional<double> ht_dcperiod_update(DominantCycleState& s, double x);
void ht_dcperiod_batch(DominantCycleState& s, std::span<const double> in, std::span<double> out);

// AdaptiveCycle: half the smoothed period, rounded and held in [3, 25].
struct AdaptiveCycleState {
    DominantCycleState cycle;
    std::optional<double> last;

    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return DOMINANT_CYCLE_WARMUP; }
    std::optional<double> value() const { return last; }
    void reset() {
        cycle.reset();
        last.reset();
    }
};

Result<AdaptiveCycleState> adaptive_cycle_state_new();
std::optional<double> adaptive_cycle_update(AdaptiveCycleState& s, double x);
void adaptive_cycle_batch(AdaptiveCycleState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
