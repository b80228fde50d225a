/*
 * Computes the dominant-cycle phase. Each finite input steps a homodyne estimator, and every
 * smoothed price it produces is pushed onto a newest-first history. Once the estimator is complete
 * and 50 finite inputs have arrived, dc_phase over that history and the smooth period gives the
 * phase in degrees. SineWave builds on this step, turning each phase into its sine and the sine 45
 * degrees ahead.
 */
#include "indicators/cycles/ht_dcphase.hpp"

#include <cmath>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"

namespace qx {

Result<DcPhaseState> ht_dcphase_state_new() { return DcPhaseState{}; }

std::optional<double> ht_dcphase_update(DcPhaseState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.count += 1;
    const HomodyneStep r = homodyne_update(s.homodyne, x);
    // The history takes every smoothed price, also while the estimator fills.
    if (r.stage != HomodyneStep::None) s.history.push(r.smoothed);
    // Steps that complete before the 50th finite input still feed the history and the estimator,
    // but give no output.
    if (r.stage != HomodyneStep::Complete || s.count < DOMINANT_CYCLE_WARMUP) return std::nullopt;
    s.last = dc_phase(s.history.data(), s.history.size(), s.homodyne.smooth_period).phase;
    return s.last;
}

void ht_dcphase_batch(DcPhaseState& s, std::span<const double> in, std::span<double> out) {
    run_flat([&] { local_batch(s, in, out, inline_step<ht_dcphase_update>); });
}

Result<SineWaveState> sine_wave_state_new() { return SineWaveState{}; }

std::optional<double> sine_wave_update(SineWaveState& s, double x) {
    const std::optional<double> ph = ht_dcphase_update(s.phase, x);
    if (!ph) return std::nullopt;
    const double a = *ph * 0.017453292519943295;  // degrees to radians
    const double sine = std::sin(a);
    // Adds 45 degrees in radians. lead is written only when a phase is produced, and only the sine
    // is returned.
    s.lead = std::sin(a + 0.7853981633974483);
    s.last = sine;
    return sine;
}

void sine_wave_batch(SineWaveState& s, std::span<const double> in, std::span<double> out) {
    run_flat([&] { local_batch(s, in, out, inline_step<sine_wave_update>); });
}

}  // namespace qx
